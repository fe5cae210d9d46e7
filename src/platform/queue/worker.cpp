// One worker: take a task from the queues in weighted random order, run its processor, record
// the outcome.
#include <algorithm>
#include <exception>
#include <random>
#include <thread>

#include <spdlog/spdlog.h>

#include "platform/queue/engine.h"
#include "platform/queue/task_id.h"

namespace quvix::platform::queue {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

Status Invoke(const Engine& engine, const Task& task, Clock::time_point deadline) {
  const Processor* processor = engine.registry.Find(task.type);
  if (!processor) return Fail("no processor registered for task type \"" + task.type + "\"");
  try {
    return (*processor)(task, deadline);
  } catch (const std::exception& e) {
    return Fail(std::string("processor threw: ") + e.what());
  } catch (...) {
    return Fail("processor threw an unknown exception");
  }
}

// Records the outcome, retrying through Redis errors while our lease can still be valid (the
// heartbeat keeps renewing it meanwhile). Past that the task is recovered and runs again.
void Record(Engine& engine, const QueueKeys& keys, const Task& task, const std::string& token, const Status& outcome,
            ErrorStreak& errors) {
  const auto give_up = Clock::now() + engine.options.timings.lease;
  for (;;) {
    if (outcome.ok()) {
      auto done = engine.broker.Done(keys, task.id, token);
      if (done) {
        errors.Succeeded();
        if (!*done) spdlog::warn("【TaskQueue】任务 {} ({}) 已完成，但租约已失效，任务可能已被重新执行", task.id, task.type);
        return;
      }
      errors.Failed(done.error());
    } else {
      auto failed = engine.broker.Fail(keys, task.id, token, outcome.error(), engine.options.retry_delay(task.retried));
      if (failed) {
        errors.Succeeded();
        switch (*failed) {
          case FailOutcome::Retried:
            spdlog::warn("【TaskQueue】任务 {} ({}) 失败，第 {} 次重试: {}", task.id, task.type, task.retried + 1,
                         outcome.error());
            break;
          case FailOutcome::Archived:
            spdlog::warn("【TaskQueue】任务 {} ({}) 失败，已归档: {}", task.id, task.type, outcome.error());
            break;
          case FailOutcome::LeaseLost:
            spdlog::warn("【TaskQueue】任务 {} ({}) 失败，但租约已失效: {}", task.id, task.type, outcome.error());
            break;
        }
        return;
      }
      errors.Failed(failed.error());
    }
    if (Clock::now() >= give_up) {
      spdlog::error("【TaskQueue】任务 {} ({}) 的结果无法写入，租约到期后将重新执行", task.id, task.type);
      return;
    }
    std::this_thread::sleep_for(engine.options.timings.error_pause);
  }
}

}  // namespace

void RunWorker(Engine& engine, int worker_index) {
  std::mt19937_64 random(std::random_device{}() ^ (static_cast<uint64_t>(worker_index) << 32));
  ErrorStreak errors("工作线程 " + std::to_string(worker_index) + " 读取队列");
  const auto& timings = engine.options.timings;
  milliseconds idle{1};
  std::vector<const QueueKeys*> order(engine.queues.size());
  while (!engine.Stopping()) {
    const auto picked = engine.picker.Order(random);
    for (size_t i = 0; i < picked.size(); ++i) order[i] = &engine.queues[picked[i]];
    const std::string token = NewTaskId();
    auto taken = engine.broker.Dequeue(order, token, timings.lease);
    if (!taken) {
      errors.Failed(taken.error());
      engine.WaitFor(timings.error_pause);
      continue;
    }
    errors.Succeeded();
    if (!*taken) {
      // Nothing to do: look again soon, then less often.
      engine.WaitFor(idle);
      idle = std::min(idle * 2, timings.idle_poll);
      continue;
    }
    idle = milliseconds(1);
    const Leased& leased = **taken;
    const size_t queue_index = picked[leased.order_index];
    const auto deadline = Clock::now() + leased.timeout;
    engine.leases.Add(token, HeldLease{queue_index, leased.task.id, deadline});
    const Status outcome = Invoke(engine, leased.task, deadline);
    Record(engine, engine.queues[queue_index], leased.task, token, outcome, errors);
    engine.leases.Remove(token);
  }
  {
    std::lock_guard lock(engine.mutex);
    --engine.busy_workers;
  }
  engine.wake.notify_all();
}

}  // namespace quvix::platform::queue
