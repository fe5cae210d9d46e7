#pragma once
// Shared by the queue tests: short timings, waiting for a condition, a recorder of processor
// runs, watching Redis and the log for a moment to come, and a throwaway Redis server that a test
// may stop and start again.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "integration/test_env.h"
#include "platform/crypto.h"
#include "platform/kv.h"
#include "platform/queue/client.h"
#include "platform/queue/inspector.h"
#include "platform/queue/server.h"

#include "support/free_port.h"

namespace quvix::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The queue tests keep to a database of their own on the test Redis: other suites flush theirs
// between tests, and a quvix_server under test works the six queues of its own database.
inline platform::KvOptions QueueKvOptions() {
  platform::KvOptions o = TestKvOptions();
  o.db = 15;
  return o;
}

// Short enough for quick tests, long enough for a loaded two-core machine.
inline platform::queue::ServerTimings FastTimings() {
  platform::queue::ServerTimings t;
  t.lease = 1500ms;
  t.heartbeat = 300ms;
  t.recover = 300ms;
  t.forward = 100ms;
  t.idle_poll = 20ms;
  t.error_pause = 200ms;
  t.shutdown_wait = 10s;
  return t;
}

inline platform::queue::ServerOptions FastServer(std::vector<std::pair<std::string, int>> queues, int concurrency = 1) {
  platform::queue::ServerOptions o;
  o.concurrency = concurrency;
  o.queues = std::move(queues);
  o.timings = FastTimings();
  return o;
}

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const auto give_up = Clock::now() + timeout;
  while (Clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// True once Redis runs, on the database of `options`, a command holding `words` one after another
// (false after `wait`). It watches with MONITOR from the call on: the command must come later.
inline bool RedisRuns(const platform::KvOptions& options, const std::vector<std::string>& words,
                      std::chrono::milliseconds wait = 10s) {
  std::string wanted;
  for (const auto& w : words) wanted += (wanted.empty() ? "\"" : " \"") + w + "\"";
  const std::string database = "[" + std::to_string(options.db) + " ";
  auto time_value = [](std::chrono::milliseconds ms) {
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>(ms.count() % 1000 * 1000)};
  };
  std::unique_ptr<redisContext, decltype(&redisFree)> c(
      redisConnectWithTimeout(options.host.c_str(), options.port, time_value(2s)), &redisFree);
  if (!c || c->err) return false;
  if (!options.password.empty()) freeReplyObject(redisCommand(c.get(), "AUTH %s", options.password.c_str()));
  void* ok = redisCommand(c.get(), "MONITOR");
  if (ok == nullptr) return false;
  freeReplyObject(ok);
  const auto give_up = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left <= 0ms) return false;
    redisSetTimeout(c.get(), time_value(left));
    void* raw = nullptr;
    if (redisGetReply(c.get(), &raw) != REDIS_OK) return false;
    std::unique_ptr<redisReply, decltype(&freeReplyObject)> reply(static_cast<redisReply*>(raw), &freeReplyObject);
    if (reply->type != REDIS_REPLY_STATUS) continue;
    const std::string_view line(reply->str, reply->len);
    if (line.find(database) != std::string_view::npos && line.find(wanted) != std::string_view::npos) return true;
  }
}

// A worker's look for work: the keys it names for each queue, in this order.
inline std::vector<std::string> TakeKeys(const std::string& queue) {
  const std::string tag = "qx:{" + queue + "}:";
  return {tag + "pending", tag + "paused", tag + "active"};
}

// The messages the program logs while it lives, for a test to wait until something is reported.
class LogWatch {
 public:
  LogWatch() { spdlog::default_logger()->sinks().push_back(sink_); }
  ~LogWatch() { std::erase(spdlog::default_logger()->sinks(), sink_); }
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  // True once every one of `texts` is in some message (false after `wait`).
  bool WaitForAll(const std::vector<std::string>& texts, std::chrono::milliseconds wait = 20s) {
    return sink_->WaitFor(wait, [&](const std::vector<std::string>& messages) {
      return std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
      });
    });
  }

 private:
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    bool WaitFor(std::chrono::milliseconds wait, const std::function<bool(const std::vector<std::string>&)>& done) {
      std::unique_lock lock(messages_mutex_);
      return logged_.wait_for(lock, wait, [&] { return done(messages_); });
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      {
        std::lock_guard lock(messages_mutex_);
        messages_.emplace_back(msg.payload.data(), msg.payload.size());
      }
      logged_.notify_all();
    }
    void flush_() override {}

   private:
    std::mutex messages_mutex_;
    std::condition_variable logged_;
    std::vector<std::string> messages_;
  };
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

inline platform::queue::Task MakeTask(std::string type, std::string payload = "{}") {
  platform::queue::Task t;
  t.type = std::move(type);
  t.payload = std::move(payload);
  return t;
}

inline platform::queue::EnqueueOptions Options(std::string queue, int max_retry = 0,
                                               std::chrono::milliseconds delay = 0ms) {
  platform::queue::EnqueueOptions o;
  o.queue = std::move(queue);
  o.max_retry = max_retry;
  o.delay = delay;
  return o;
}

// Every run of a processor: task id and when it started.
class RunLog {
 public:
  void Add(const platform::queue::Task& task) {
    std::lock_guard lock(mutex_);
    runs_.push_back({task.id, task.queue, Clock::now()});
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return runs_.size();
  }
  size_t CountOf(const std::string& id) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& r : runs_) n += r.id == id;
    return n;
  }
  struct Run {
    std::string id;
    std::string queue;
    Clock::time_point at;
  };
  std::vector<Run> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Run> runs_;
};

// The queue tests' database, emptied for each test.
class QueueTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    auto flushed = kv.Command({"FLUSHDB"});
    ASSERT_TRUE(flushed.ok()) << flushed.error();
  }

  // Keys of one queue still present (its hash tag is the queue name).
  std::vector<std::string> KeysOf(const std::string& queue) {
    auto reply = kv.Command({"KEYS", "qx:{" + queue + "}:*"});
    std::vector<std::string> keys;
    if (reply)
      for (const auto& r : reply->elements) keys.push_back(r.str);
    return keys;
  }

  // Nothing of the queue waits or runs any more: every task ended or was archived.
  bool Settled(const std::string& queue) {
    auto q = inspector.GetQueueInfo(queue);
    return q && q->pending + q->active + q->scheduled + q->retry == 0;
  }

  platform::Kv kv{QueueKvOptions()};
  platform::queue::Client client{kv};
  platform::queue::Inspector inspector{kv};
};

// A Redis server of our own on a free port, with append-only persistence like production.
class ThrowawayRedis {
 public:
  ThrowawayRedis() {
    dir_ = std::filesystem::temp_directory_path() / ("quvix-redis-" + platform::RandomToken().substr(0, 8));
    std::filesystem::create_directories(dir_);
    port_ = FreeLocalPort();
  }
  ~ThrowawayRedis() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  bool Start() {
    const std::string command = "redis-server --bind 127.0.0.1 --port " + std::to_string(port_) + " --dir " +
                                dir_.string() + " --appendonly yes --appendfsync everysec --save '' --daemonize yes" +
                                " --pidfile " + (dir_ / "redis.pid").string() + " --logfile " +
                                (dir_ / "redis.log").string();
    if (std::system(command.c_str()) != 0) return false;
    platform::Kv probe(Options());
    return WaitUntil([&] { return probe.Command({"PING"}).ok(); }, 10s);
  }

  // SHUTDOWN writes the append-only file out, so a restart finds every acknowledged write.
  void Stop() {
    const std::string command = "redis-cli -p " + std::to_string(port_) + " shutdown >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    platform::Kv probe(Options());
    WaitUntil([&] { return !probe.Command({"PING"}).ok(); }, 10s);
  }

  platform::KvOptions Options() const {
    platform::KvOptions o;
    o.port = port_;
    o.timeout = 2000ms;
    return o;
  }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
};

}  // namespace quvix::testing
