// Our task queue end to end: enqueue N no-op tasks into one queue while W workers process them;
// prints tasks per second and Redis commands per task. Run through bench/run, which starts a
// throwaway Redis and runs BullMQ beside it.
//   queue_throughput [--port 6379] [--tasks 20000] [--workers 3]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/spdlog.h>

#include "platform/kv.h"
#include "platform/queue/client.h"
#include "platform/queue/inspector.h"
#include "platform/queue/server.h"

namespace {

using namespace quvix::platform;
using Clock = std::chrono::steady_clock;

// Calls per command from INFO commandstats ("cmdstat_evalsha:calls=12,usec=...").
std::map<std::string, long long> CommandStats(Kv& kv) {
  // Calls are totalled across the whole Redis server, so the figures cover the enqueuing client
  // and the workers together.
  std::map<std::string, long long> stats;
  auto info = kv.Command({"INFO", "commandstats"});
  // A failed INFO gives an empty map, and every per-task figure built from it then prints as zero.
  if (!info) return stats;
  size_t pos = 0;
  const std::string& text = info->str;
  // In "cmdstat_evalsha:calls=12,usec=..." with pos at 0, the colon is at 15. The name is the 7
  // characters after the 8-character prefix, "evalsha", and atoll reads 12 from just past
  // "calls=", stopping at the comma. Moving pos to the colon makes the next find land on the
  // following entry.
  while ((pos = text.find("cmdstat_", pos)) != std::string::npos) {
    size_t colon = text.find(':', pos);
    size_t calls = text.find("calls=", colon);
    std::string name = text.substr(pos + 8, colon - pos - 8);
    stats[name] = std::atoll(text.c_str() + calls + 6);
    pos = colon;
  }
  return stats;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 6379, tasks = 20000, workers = 3;
  // Flags are read in pairs: a last flag without a value is ignored, and an unknown flag is
  // skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--port")) port = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--tasks")) tasks = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--workers")) workers = std::atoi(argv[i + 1]);
  }
  spdlog::set_level(spdlog::level::warn);
  KvOptions redis;
  redis.port = port;
  Kv kv(redis);
  // FLUSHALL empties every database on that Redis, so the port must belong to an instance whose
  // data may be lost. It is also the first check that Redis answers.
  if (auto flushed = kv.Command({"FLUSHALL"}); !flushed) {
    std::fprintf(stderr, "Redis on port %d: %s\n", port, flushed.error().c_str());
    return 1;
  }

  std::atomic<int> done{0};
  std::mutex mutex;
  std::condition_variable all_done;
  Clock::time_point finished;
  queue::Registry registry;
  // The handler runs on the workers and captures main's locals by reference, so those are declared
  // before the server and outlive it. The atomic increment gives each call its own number, so just
  // one call sees the count equal tasks and takes the finish time.
  registry.Register("noop", [&](const queue::Task&, Clock::time_point) -> quvix::Status {
    if (++done == tasks) {
      std::lock_guard lock(mutex);
      finished = Clock::now();
      all_done.notify_all();
    }
    return {};
  });
  queue::ServerOptions options;
  options.concurrency = workers;
  options.queues = {{"bench", 1}};
  queue::Server server(redis, options, registry);
  // Workers are running before the first task is queued, so processing overlaps enqueuing and
  // start-up stays out of the timing.
  if (quvix::Status started = server.Start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  (void)kv.Command({"CONFIG", "RESETSTAT"});

  queue::Client client(kv);
  queue::EnqueueOptions enqueue_options;
  enqueue_options.queue = "bench";
  queue::Task noop;
  noop.type = "noop";
  noop.payload = "{}";
  const auto start = Clock::now();
  for (int i = 0; i < tasks; ++i) {
    auto enqueued = client.Enqueue(noop, enqueue_options);
    if (!enqueued) {
      std::fprintf(stderr, "enqueue: %s\n", enqueued.error().c_str());
      return 1;
    }
  }
  const auto enqueued_all = Clock::now();
  {
    std::unique_lock lock(mutex);
    all_done.wait(lock, [&] { return done.load() >= tasks; });
  }
  // Taken before Stop and before the Inspector's queries, so neither adds to the commands counted
  // per task.
  auto stats = CommandStats(kv);
  server.Stop();

  long long total = 0;
  // The bench's own statistics calls are not queue work, so entries under these names stay out of
  // the total.
  for (const auto& [name, calls] : stats)
    if (name != "info" && name != "config") total += calls;
  const double seconds = std::chrono::duration<double>(finished - start).count();
  const double enqueue_seconds = std::chrono::duration<double>(enqueued_all - start).count();
  auto info = queue::Inspector(kv).GetQueueInfo("bench");
  // With 20000 tasks and 60000 counted calls this prints 3.00 commands per task. A script command
  // absent from the statistics reads as 0, and -1 for pending and active means the queue could not
  // be inspected.
  std::printf(
      "quvix   tasks=%d workers=%d  %.0f tasks/s end to end (enqueue alone %.0f/s)  %.2f Redis commands/task"
      " (%.2f script calls/task)  left: %lld pending %lld active\n",
      tasks, workers, tasks / seconds, tasks / enqueue_seconds, static_cast<double>(total) / tasks,
      static_cast<double>(stats["evalsha"] + stats["eval"]) / tasks, info ? info->pending : -1LL,
      info ? info->active : -1LL);
  // The throughput and command figures again, space-separated in a fixed order for a script to
  // pick up.
  std::printf("RESULT quvix %.1f %.3f\n", tasks / seconds, static_cast<double>(total) / tasks);
  return 0;
}
