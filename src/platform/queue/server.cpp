// The worker pool: `concurrency` workers take tasks from weighted queues and run their processors,
// a heartbeat thread renews the leases of running tasks, and a maintenance thread forwards due
// scheduled and retry tasks and returns tasks of dead workers to pending.
#include "platform/queue/server.h"

#include <set>

#include <spdlog/spdlog.h>

#include "platform/queue/backoff.h"
#include "platform/queue/doorbell.h"
#include "platform/queue/engine.h"

namespace quvix::platform::queue {

namespace {

std::vector<int> Weights(const ServerOptions& options) {
  std::vector<int> weights;
  for (const auto& [name, weight] : options.queues) weights.push_back(weight);
  return weights;
}

Status CheckOptions(const ServerOptions& options) {
  if (options.concurrency < 1) return Fail("task server: concurrency must be at least 1");
  if (options.queues.empty()) return Fail("task server: no queues");
  std::set<std::string> seen;
  for (const auto& [name, weight] : options.queues) {
    if (name.empty()) return Fail("task server: a queue without a name");
    if (weight < 1) return Fail("task server: queue " + name + " needs a weight of at least 1");
    if (!seen.insert(name).second) return Fail("task server: queue " + name + " listed twice");
  }
  const auto& t = options.timings;
  if (t.heartbeat >= t.lease) return Fail("task server: the heartbeat must be shorter than the lease");
  if (t.forward.count() <= 0 || t.recover.count() <= 0 || t.idle_poll.count() <= 0)
    return Fail("task server: periods must be positive");
  return {};
}

}  // namespace

Engine::Engine(KvOptions redis, ServerOptions server_options, Registry processors)
    : kv(std::move(redis)),
      options(std::move(server_options)),
      registry(std::move(processors)),
      picker(Weights(options)) {
  if (!options.retry_delay) options.retry_delay = DefaultRetryDelay;
  for (const auto& [name, weight] : options.queues) queues.emplace_back(name);
}

bool Engine::WaitFor(std::chrono::milliseconds period) {
  std::unique_lock lock(mutex);
  return wake.wait_for(lock, period, [this] { return stopping; });
}

bool Engine::Stopping() {
  std::lock_guard lock(mutex);
  return stopping;
}

void Engine::RequestStop() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  TaskDoorbell().Ring();  // idle workers wait on it
}

void ErrorStreak::Failed(std::string_view error) {
  if (!failing_) spdlog::error("【TaskQueue】{} 出错，稍后重试: {}", what_, error);
  failing_ = true;
}

void ErrorStreak::Succeeded() {
  if (failing_) spdlog::info("【TaskQueue】{} 已恢复", what_);
  failing_ = false;
}

Server::Server(KvOptions redis, ServerOptions options, Registry registry)
    : engine_(std::make_shared<Engine>(std::move(redis), std::move(options), std::move(registry))) {}

Server::~Server() { Stop(); }

Status Server::Start() {
  if (started_) return Fail("task server: already started");
  if (Status checked = CheckOptions(engine_->options); !checked) return checked;
  if (Status ping = engine_->broker.Ping(); !ping) return Fail("task server: Redis does not answer: " + ping.error());
  started_ = true;
  const int n = engine_->options.concurrency;
  engine_->busy_workers = n;
  for (int i = 0; i < n; ++i) workers_.emplace_back([engine = engine_, i] { RunWorker(*engine, i); });
  helpers_.emplace_back([engine = engine_] { RunHeartbeat(*engine); });
  helpers_.emplace_back([engine = engine_] { RunMaintenance(*engine); });
  std::string names;
  for (const auto& [name, weight] : engine_->options.queues)
    names += (names.empty() ? "" : ", ") + name + "=" + std::to_string(weight);
  spdlog::info("【TaskQueue】任务服务已启动: 工作线程 {}, 队列 {}", n, names);
  return {};
}

bool Server::Stop() {
  if (!started_) return true;
  started_ = false;
  engine_->RequestStop();
  bool all_done = false;
  {
    std::unique_lock lock(engine_->mutex);
    all_done = engine_->wake.wait_for(lock, engine_->options.timings.shutdown_wait,
                                      [this] { return engine_->busy_workers == 0; });
  }
  for (auto& t : workers_) {
    if (all_done) t.join();
    else t.detach();  // the engine stays alive until the last of them returns
  }
  workers_.clear();
  for (auto& t : helpers_) t.join();
  helpers_.clear();
  if (!all_done) spdlog::warn("【TaskQueue】任务服务停止时仍有任务在运行，租约到期后任务将重新执行");
  spdlog::info("【TaskQueue】任务服务已停止");
  return all_done;
}

}  // namespace quvix::platform::queue
