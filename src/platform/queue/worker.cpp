// One worker: take a task from the queues in weighted random order (with more of its type, for a
// batch processor), run its processor, record the outcome.
#include <algorithm>
#include <exception>
#include <optional>
#include <random>
#include <span>
#include <thread>

#include <spdlog/spdlog.h>

#include "platform/queue/doorbell.h"
#include "platform/queue/engine.h"
#include "platform/queue/outcome.h"
#include "platform/queue/task_id.h"

namespace quvix::platform::queue {

namespace {

using Clock = std::chrono::steady_clock;

// A batch type's processor answers for each task of the batch, or the batch fails whole.
std::vector<Outcome> InvokeBatch(const BatchEntry& entry, std::span<const Task> tasks, Clock::time_point deadline) {
  const auto all = [&](const Error& e) { return std::vector<Outcome>(tasks.size(), Outcome(e)); };
  try {
    std::vector<Outcome> outcomes = entry.run(tasks, deadline);
    if (outcomes.size() == tasks.size()) return outcomes;
    return all(Fail("batch processor answered " + std::to_string(outcomes.size()) + " outcomes for " +
                    std::to_string(tasks.size()) + " tasks"));
  } catch (const std::exception& e) {
    return all(Fail(std::string("processor threw: ") + e.what()));
  } catch (...) {
    return all(Fail("processor threw an unknown exception"));
  }
}

Outcome Invoke(const Engine& engine, const Task& task, Clock::time_point deadline) {
  if (const BatchEntry* batch = engine.registry.FindBatch(task.type))
    return std::move(InvokeBatch(*batch, std::span(&task, 1), deadline).front());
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
        errors_("工作线程 " + std::to_string(index) + " 读取队列"),
        batch_limits_(engine.registry.BatchLimits()) {}

  void Run() {
    std::optional<Current> current;
    for (;;) {
      if (!current) {
        if (engine_.Stopping()) return;
        current = Take();
        continue;
      }
      current = RunTaken(std::move(*current));
    }
  }

 private:
  struct Attempt {
    std::vector<size_t> picked;  // queue indexes in the order to try
    TakeRequest take;
  };
  struct Current {
    Leased leased;
    size_t queue_index = 0;
    std::string token;
  };

  Attempt NewAttempt() {
    Attempt a;
    a.picked = engine_.picker.Order(random_);
    for (size_t i : a.picked) a.take.order.push_back(&engine_.queues[i]);
    a.take.token = NewTaskId();
    a.take.lease = engine_.options.timings.lease;
    a.take.batches = batch_limits_;
    a.take.workers = engine_.options.concurrency;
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
    return Current{std::move(*leased), queue_index, std::move(attempt.take.token)};
  }

  std::optional<Current> Take() {
    Attempt attempt = NewAttempt();
    const uint64_t rings = TaskDoorbell().Rings();
    auto taken = engine_.broker.Dequeue(attempt.take);
    if (!taken) {
      errors_.Failed(taken.error());
      engine_.WaitFor(engine_.options.timings.error_pause);
      return std::nullopt;
    }
    errors_.Succeeded();
    return Taken(std::move(taken).value(), attempt, rings);
  }

  // A task that ended: its lease is let go.
  void LetGo(const Task& task, const std::string& token, bool done, const Status& verdict) {
    engine_.leases.Remove(token);
    if (!done) LeaseLostAfterSuccess(task);
    if (!verdict)
      spdlog::warn("【TaskQueue】任务 {} ({}) 已完成，其收尾步骤报错: {}", task.id, task.type, verdict.error());
  }

  // The outcome recorded for this task alone, and its lease let go.
  void RecordAlone(const QueueKeys& keys, const Current& task, const Status& outcome) {
    Record(engine_, keys, task.leased.task, task.token, outcome, errors_);
    engine_.leases.Remove(task.token);
  }

  // What was taken (one task, or a batch of one type, each under its own lease), run by its
  // processor; the ends and the next take in one round trip. A failure, or a step that does not
  // let its task end, is recorded for that task alone. A stopping worker takes nothing more.
  std::optional<Current> RunTaken(Current current) {
    const std::vector<Current> members = Members(std::move(current));
    std::vector<Outcome> outcomes = RunMembers(members);
    return EndBatch(engine_.queues[members.front().queue_index], members, outcomes);
  }

  static std::vector<Current> Members(Current current) {
    std::vector<Current> members;
    members.push_back({{std::move(current.leased.task), current.leased.timeout, current.leased.order_index, {}},
                       current.queue_index,
                       current.token});
    for (size_t k = 0; k < current.leased.batch.size(); ++k)
      members.push_back({std::move(current.leased.batch[k]), current.queue_index, BatchToken(current.token, k)});
    return members;
  }

  // Each under its lease until its own deadline; the processor is given the first to come.
  std::vector<Outcome> RunMembers(const std::vector<Current>& members) {
    std::vector<Task> tasks;
    auto deadline = Clock::time_point::max();
    for (const Current& m : members) {
      const auto own = Clock::now() + m.leased.timeout;
      engine_.leases.Add(m.token, HeldLease{m.queue_index, m.leased.task.id, own});
      deadline = std::min(deadline, own);
      tasks.push_back(m.leased.task);
    }
    if (tasks.size() == 1) {
      std::vector<Outcome> one;
      one.push_back(Invoke(engine_, tasks.front(), deadline));
      return one;
    }
    if (const BatchEntry* entry = engine_.registry.FindBatch(tasks.front().type))
      return InvokeBatch(*entry, tasks, deadline);
    return std::vector<Outcome>(tasks.size(),
                                Outcome(Fail("no batch processor for task type \"" + tasks.front().type + "\"")));
  }

  std::optional<Current> EndBatch(const QueueKeys& keys, const std::vector<Current>& members,
                                  std::vector<Outcome>& outcomes) {
    std::vector<Ending> endings;
    std::vector<const Current*> ending_of;
    for (size_t i = 0; i < members.size(); ++i) {
      if (!outcomes[i].finishing && !outcomes[i].status) {
        RecordAlone(keys, members[i], outcomes[i].status);
        continue;
      }
      endings.push_back(
          {members[i].leased.task.id, members[i].token, outcomes[i].finishing ? &*outcomes[i].finishing : nullptr});
      ending_of.push_back(&members[i]);
    }
    Attempt attempt = engine_.Stopping() ? Attempt{} : NewAttempt();
    const uint64_t rings = TaskDoorbell().Rings();
    auto r = engine_.broker.EndAllThenDequeue(keys, endings, attempt.take);
    if (!r) errors_.Failed(r.error());
    else if (!r->take_error.empty()) errors_.Failed(r->take_error);
    else errors_.Succeeded();
    for (size_t e = 0; e < endings.size(); ++e) {
      const Current& m = *ending_of[e];
      FinishingStep* step = endings[e].step;
      if (!r) {
        // It may have run or not, as with any Redis call that breaks: the processor's verdict on
        // the failure decides, as when it made the call itself.
        RecordAlone(keys, m, step ? StepVerdict(*step, r.failure(), false) : Status::Ok());
        continue;
      }
      const Ended& ended = r->ended[e];
      const Status verdict = step ? StepVerdict(*step, ended.step, ended.permitted) : Status::Ok();
      if (ended.permitted) LetGo(m.leased.task, m.token, ended.done, verdict);
      else RecordAlone(keys, m, verdict);
    }
    if (!r || attempt.take.order.empty()) return std::nullopt;
    return Taken(std::move(r->next), attempt, rings);
  }

  Engine& engine_;
  std::mt19937_64 random_;
  ErrorStreak errors_;
  const std::vector<std::pair<std::string, size_t>> batch_limits_;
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
