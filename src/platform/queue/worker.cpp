// One worker: take a task from the queues in weighted random order, run its processor, record
// the outcome.
#include <algorithm>
#include <exception>
#include <optional>
#include <random>
#include <thread>

#include <spdlog/spdlog.h>

#include "platform/queue/doorbell.h"
#include "platform/queue/engine.h"
#include "platform/queue/outcome.h"
#include "platform/queue/task_id.h"

namespace quvix::platform::queue {

namespace {

using Clock = std::chrono::steady_clock;

Outcome Invoke(const Engine& engine, const Task& task, Clock::time_point deadline) {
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

// A finishing step's verdict, which no exception escapes either.
Status StepVerdict(const FinishingStep& step, const Result<Reply>& reply, bool ended) {
  try {
    return step.then(reply, ended);
  } catch (const std::exception& e) {
    return Fail(std::string("processor threw: ") + e.what());
  } catch (...) {
    return Fail("processor threw an unknown exception");
  }
}

void LeaseLostAfterSuccess(const Task& task) {
  spdlog::warn("【TaskQueue】任务 {} ({}) 已完成，但租约已失效，任务可能已被重新执行", task.id, task.type);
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
        if (!*done) LeaseLostAfterSuccess(task);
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

namespace {

class Worker {
 public:
  Worker(Engine& engine, int index)
      : engine_(engine),
        random_(std::random_device{}() ^ (static_cast<uint64_t>(index) << 32)),
        errors_("工作线程 " + std::to_string(index) + " 读取队列") {}

  void Run() {
    std::optional<Current> current;
    for (;;) {
      if (!current) {
        if (engine_.Stopping()) return;
        current = Take();
        continue;
      }
      const auto deadline = Clock::now() + current->leased.timeout;
      engine_.leases.Add(current->token, HeldLease{current->queue_index, current->leased.task.id, deadline});
      Outcome outcome = Invoke(engine_, current->leased.task, deadline);
      current = outcome.finishing ? FinishWithStep(*current, *outcome.finishing) : Finish(*current, outcome.status);
    }
  }

 private:
  struct Attempt {
    std::vector<size_t> picked;  // queue indexes in the order to try
    std::vector<const QueueKeys*> order;
    std::string token;
  };
  struct Current {
    Leased leased;
    size_t queue_index = 0;
    std::string token;
  };

  Attempt NewAttempt() {
    Attempt a;
    a.picked = engine_.picker.Order(random_);
    for (size_t i : a.picked) a.order.push_back(&engine_.queues[i]);
    a.token = NewTaskId();
    return a;
  }

  // `rings` is the doorbell's count from before the look at the queues.
  std::optional<Current> Taken(std::optional<Leased> leased, Attempt& attempt, uint64_t rings) {
    if (!leased) {
      // Nothing to do: work queued in this process rings at once; others' is seen at the next look.
      TaskDoorbell().Wait(rings, engine_.options.timings.idle_poll);
      return std::nullopt;
    }
    const size_t queue_index = attempt.picked[leased->order_index];
    return Current{std::move(*leased), queue_index, std::move(attempt.token)};
  }

  std::optional<Current> Take() {
    Attempt attempt = NewAttempt();
    const uint64_t rings = TaskDoorbell().Rings();
    auto taken = engine_.broker.Dequeue(attempt.order, attempt.token, engine_.options.timings.lease);
    if (!taken) {
      errors_.Failed(taken.error());
      engine_.WaitFor(engine_.options.timings.error_pause);
      return std::nullopt;
    }
    errors_.Succeeded();
    return Taken(std::move(taken).value(), attempt, rings);
  }

  // Records the outcome; after a success the next task is taken in the same round trip.
  std::optional<Current> Finish(const Current& current, const Status& outcome) {
    const QueueKeys& keys = engine_.queues[current.queue_index];
    const Task& task = current.leased.task;
    if (outcome.ok() && !engine_.Stopping()) {
      Attempt attempt = NewAttempt();
      const uint64_t rings = TaskDoorbell().Rings();
      auto r = engine_.broker.DoneAndDequeue(keys, task.id, current.token, attempt.order, attempt.token,
                                             engine_.options.timings.lease);
      if (r) {
        errors_.Succeeded();
        engine_.leases.Remove(current.token);
        if (!r->done) LeaseLostAfterSuccess(task);
        return Taken(std::move(r->next), attempt, rings);
      }
      errors_.Failed(r.error());
    }
    Record(engine_, keys, task, current.token, outcome, errors_);
    engine_.leases.Remove(current.token);
    return std::nullopt;
  }

  // The processor's finishing step, and the task's success with the next take when the step lets
  // it end, in one round trip. Otherwise the step's verdict is recorded as any outcome.
  std::optional<Current> FinishWithStep(const Current& current, FinishingStep& step) {
    const QueueKeys& keys = engine_.queues[current.queue_index];
    const Task& task = current.leased.task;
    // A stopping worker takes nothing more: an empty order takes nothing.
    Attempt attempt = engine_.Stopping() ? Attempt{} : NewAttempt();
    const uint64_t rings = TaskDoorbell().Rings();
    auto r = engine_.broker.StepThenDoneAndDequeue(*step.script, std::move(step.call), keys, task.id, current.token,
                                                   attempt.order, attempt.token, engine_.options.timings.lease);
    if (!r) {
      errors_.Failed(r.error());
      // It may have run or not, as with any Redis call that breaks: the processor's verdict on the
      // failure decides, as when it made the call itself.
      return Finish(current, StepVerdict(step, r.failure(), false));
    }
    errors_.Succeeded();
    const Status verdict = StepVerdict(step, r->step, r->permitted);
    if (!r->permitted) return Finish(current, verdict);
    engine_.leases.Remove(current.token);
    if (!r->taken.done) LeaseLostAfterSuccess(task);
    if (!verdict)
      spdlog::warn("【TaskQueue】任务 {} ({}) 已完成，其收尾步骤报错: {}", task.id, task.type, verdict.error());
    if (attempt.order.empty()) return std::nullopt;
    return Taken(std::move(r->taken.next), attempt, rings);
  }

  Engine& engine_;
  std::mt19937_64 random_;
  ErrorStreak errors_;
};

}  // namespace

void RunWorker(Engine& engine, int worker_index) {
  Worker(engine, worker_index).Run();
  {
    std::lock_guard lock(engine.mutex);
    --engine.busy_workers;
  }
  engine.wake.notify_all();
}

}  // namespace quvix::platform::queue
