#pragma once
// Shared by the queue tests: short timings, waiting for a condition, a recorder of processor
// runs, and a throwaway Redis server that a test may stop and start again.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "integration/test_env.h"
#include "platform/crypto.h"
#include "platform/kv.h"
#include "platform/queue/client.h"
#include "platform/queue/inspector.h"
#include "platform/queue/server.h"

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

  platform::Kv kv{QueueKvOptions()};
  platform::queue::Client client{kv};
  platform::queue::Inspector inspector{kv};
};

// A port on 127.0.0.1 that nothing listens on at the moment.
inline int FreeLocalPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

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
