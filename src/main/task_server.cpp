// The in-process task server: the six weighted queues, `worker_count` workers, processors looked up
// by task type.
#include "main/task_server.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <spdlog/spdlog.h>

#include "platform/log.h"
#include "tasks/task_types.h"

namespace quvix::app {

namespace {
std::chrono::milliseconds Seconds(const platform::Config& config, const char* key, std::chrono::milliseconds fallback) {
  const int64_t s = config.GetInt(key, 0);
  return s > 0 ? std::chrono::milliseconds(s * 1000) : fallback;
}
}  // namespace

platform::queue::ServerTimings QueueTimingsFromConfig(const platform::Config& config) {
  platform::queue::ServerTimings t;
  t.lease = Seconds(config, "queue.lease_s", t.lease);
  t.heartbeat = Seconds(config, "queue.heartbeat_s", t.heartbeat);
  t.recover = Seconds(config, "queue.recover_s", t.recover);
  return t;
}

void LogFatalAndExit(const std::string& error) {
  spdlog::critical("任务服务停止: {}", error);
  spdlog::shutdown();
  std::exit(1);
}

void StopTaskServer(platform::queue::Server& server, int exit_status) {
  if (server.Stop()) return;
  spdlog::warn("【TaskQueue】程序立即结束，不再等待仍在运行的任务");
  platform::FlushLog();  // the log's buffered lines and standard output, before _Exit skips both
  std::_Exit(exit_status);
}

std::unique_ptr<platform::queue::Server> StartTaskServer(const platform::KvOptions& redis, int worker_count,
                                                         platform::queue::Registry processors,
                                                         const platform::queue::ServerTimings& timings,
                                                         const FatalHandler& on_fatal) {
  platform::queue::ServerOptions options;
  // Like the facility default: no sensible count given, one worker per processor core.
  options.concurrency =
      worker_count > 0 ? worker_count : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  options.queues = tasks::QueueWeights();
  options.timings = timings;
  auto server = std::make_unique<platform::queue::Server>(redis, std::move(options), std::move(processors));
  if (Status started = server->Start(); !started) {
    on_fatal(started.error());
    return nullptr;
  }
  return server;
}

}  // namespace quvix::app
