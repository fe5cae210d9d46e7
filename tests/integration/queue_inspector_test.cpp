// Inspector and pause: pause across restarts, cancel-style deletes beside running tasks, deletes by id,
// page listing and unknown queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <set>

#include "integration/queue_helpers.h"

namespace quvix::testing {
namespace {

using platform::queue::IsNotFound;
using platform::queue::QueueInfo;
using platform::queue::Registry;
using platform::queue::Server;
using platform::queue::TaskState;

// Adds a counts lookup to the shared fixture. Tests that need no server use it too, so tasks then
// stay in the state that enqueueing gave them.
class QueueInspector : public QueueTestBase {
 protected:
  // Returns a plain value so it can be used inside WaitUntil conditions. A failed lookup is
  // recorded as a non-fatal failure and yields a default QueueInfo, so a caller carries on with
  // default counts; when polled, it records one failure per failed poll.
  QueueInfo Info(const std::string& queue) {
    auto info = inspector.GetQueueInfo(queue);
    EXPECT_TRUE(info.ok()) << info.error();
    return info ? *info : QueueInfo{};
  }
};

// A processor that holds every task until released.
class Gate {
 public:
  // Runs on a worker thread. The count goes up under the lock before the wait, so a test that sees
  // held() reach 1 knows the processor has been entered. Waiting releases the mutex, which lets
  // held() and Open() in meanwhile.
  Status Hold() {
    std::unique_lock lock(mutex_);
    ++held_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    return {};
  }
  // One-way: open_ is never reset, so a Hold() that comes after this returns success at once
  // instead of blocking.
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  int held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  // Guards open_ and held_, which worker threads and the test thread both touch.
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  int held_ = 0;
};

// Checks that pausing stops workers from taking tasks but not the move from scheduled to pending,
// and that the pause outlasts the server that was running under it.
TEST_F(QueueInspector, PauseSurvivesServerRestartAndScheduledTasksStillBecomePending) {
  const std::string queue = "paused";
  ASSERT_TRUE(client.Enqueue(MakeTask("work"), Options(queue)).ok());
  // Due 300 ms after enqueueing, so it starts as scheduled and has to be moved while the queue is
  // paused.
  ASSERT_TRUE(client.Enqueue(MakeTask("work"), Options(queue, 0, 300ms)).ok());
  ASSERT_TRUE(inspector.PauseQueue(queue).ok());
  ASSERT_TRUE(inspector.PauseQueue(queue).ok());  // pausing twice is fine

  RunLog log;
  Registry registry;
  registry.Register("work", [&](const platform::queue::Task& task, Clock::time_point) -> Status {
    log.Add(task);
    return {};
  });
  {
    // The inner scope destroys this server before the second is built. Both share the registry, so
    // a run under either one lands in the same log.
    Server first(QueueKvOptions(), FastServer({{queue, 1}}), registry);
    ASSERT_TRUE(first.Start().ok());
    ASSERT_TRUE(WaitUntil([&] { return Info(queue).pending == 2; })) << "the scheduled task stayed scheduled";
    // The worker asks the queue for work once both tasks wait in it, and takes neither.
    ASSERT_TRUE(RedisRuns(QueueKvOptions(), TakeKeys(queue)));
    EXPECT_EQ(Info(queue).pending, 2);
    EXPECT_EQ(log.size(), 0u);
  }
  // A new server, with its own connections: the flag is in Redis.
  Server second(QueueKvOptions(), FastServer({{queue, 1}}), registry);
  ASSERT_TRUE(second.Start().ok());
  auto paused = inspector.IsPaused(queue);
  ASSERT_TRUE(paused.ok());
  EXPECT_TRUE(*paused);
  // An empty log proves something only after the new server's worker has looked at the queue;
  // checked right after Start(), it could be empty just because no look had happened yet.
  ASSERT_TRUE(RedisRuns(QueueKvOptions(), TakeKeys(queue)));
  EXPECT_EQ(Info(queue).pending, 2);
  EXPECT_EQ(log.size(), 0u);

  ASSERT_TRUE(inspector.UnpauseQueue(queue).ok());
  ASSERT_TRUE(inspector.UnpauseQueue(queue).ok());  // resuming a running queue is fine
  EXPECT_FALSE(*inspector.IsPaused(queue));
  EXPECT_TRUE(WaitUntil([&] { return log.size() == 2; }));
}

// Fills the queue with tasks in five states and deletes state by state while one task is held in
// its processor. FastServer defaults to one worker, so the held task also keeps the tasks behind
// it from being taken.
TEST_F(QueueInspector, DeletingAllOfEachStateLeavesRunningTasksAlone) {
  const std::string queue = "cancel";
  Gate gate;
  RunLog log;
  Registry registry;
  registry.Register("fail", [](const platform::queue::Task&, Clock::time_point) -> Status { return Fail("no"); });
  registry.Register("hold", [&](const platform::queue::Task&, Clock::time_point) { return gate.Hold(); });
  registry.Register("work", [&](const platform::queue::Task& task, Clock::time_point) -> Status {
    log.Add(task);
    return {};
  });
  auto options = FastServer({{queue, 1}});
  // An hour's backoff keeps the failed task in the retry state for the whole test, where it can be
  // counted and deleted.
  options.retry_delay = [](int) { return std::chrono::milliseconds(1h); };
  Server server(QueueKvOptions(), options, registry);
  ASSERT_TRUE(server.Start().ok());

  // One task of each state: retry, archived, running, then pending and scheduled behind it.
  ASSERT_TRUE(client.Enqueue(MakeTask("fail"), Options(queue, 5)).ok());
  // With no retries allowed the first failure archives the task, while the one above, with five,
  // goes to retry.
  ASSERT_TRUE(client.Enqueue(MakeTask("fail"), Options(queue, 0)).ok());
  ASSERT_TRUE(WaitUntil([&] { return Info(queue).retry == 1 && Info(queue).archived == 1; }));
  auto running = client.Enqueue(MakeTask("hold"), Options(queue));
  ASSERT_TRUE(running.ok());
  // The held task must be running before the others are added; otherwise it could still count as
  // pending, making 4 instead of 3.
  ASSERT_TRUE(WaitUntil([&] { return gate.held() == 1; }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Enqueue(MakeTask("work"), Options(queue)).ok());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(client.Enqueue(MakeTask("work"), Options(queue, 0, 1h)).ok());

  // The counts match what was set up above: three immediate tasks, two delayed by an hour, one
  // failed with retries left and one without. No task has succeeded yet, so there are no completed
  // ones.
  const std::vector<std::pair<TaskState, int64_t>> deletes = {{TaskState::Pending, 3},
                                                              {TaskState::Scheduled, 2},
                                                              {TaskState::Retry, 1},
                                                              {TaskState::Archived, 1},
                                                              {TaskState::Completed, 0}};
  for (const auto& [state, expected] : deletes) {
    auto deleted = inspector.DeleteAllTasks(queue, state);
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_EQ(*deleted, expected) << platform::queue::StateName(state);
  }
  EXPECT_FALSE(inspector.DeleteTask(queue, running->id).ok());  // a running task cannot be deleted
  const QueueInfo left = Info(queue);
  EXPECT_EQ(left.active, 1);
  EXPECT_EQ(left.pending + left.scheduled + left.retry + left.archived, 0);

  gate.Open();
  // Success removes the held task's own keys, so an empty key list also shows that the deletes
  // left no hashes or list entries behind.
  ASSERT_TRUE(WaitUntil([&] { return KeysOf(queue).empty(); })) << "the running task did not finish cleanly";
  // The log is written by the "work" processor alone, so zero means none of the deleted tasks ran,
  // although the worker was free again.
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(QueueInspector, DeleteOneTaskById) {
  const std::string queue = "byid";
  auto pending = client.Enqueue(MakeTask("work"), Options(queue));
  auto scheduled = client.Enqueue(MakeTask("work"), Options(queue, 0, 1h));
  auto keep = client.Enqueue(MakeTask("work"), Options(queue));
  ASSERT_TRUE(pending.ok() && scheduled.ok() && keep.ok());

  // Covers one pending and one scheduled task. The second delete must report not found, which
  // shows that the first really removed the task.
  for (const auto* id : {&pending->id, &scheduled->id}) {
    ASSERT_TRUE(inspector.DeleteTask(queue, *id).ok());
    EXPECT_TRUE(IsNotFound(inspector.DeleteTask(queue, *id).error())) << "deleted twice";
    EXPECT_TRUE(IsNotFound(inspector.GetTaskInfo(queue, *id).error()));
  }
  const QueueInfo left = Info(queue);
  EXPECT_EQ(left.pending, 1);
  EXPECT_EQ(left.scheduled, 0);
  auto kept = inspector.GetTaskInfo(queue, keep->id);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->state, TaskState::Pending);
  // Only the queue's pending list and the kept task's hash remain.
  EXPECT_EQ(KeysOf(queue).size(), 2u);
}

// A queue comes into being with its first enqueue, not by being asked about. The calls below
// include reads, deletes and pausing, and all must give the same error.
TEST_F(QueueInspector, UnknownQueueIsNotFoundEverywhere) {
  ASSERT_TRUE(client.Enqueue(MakeTask("work"), Options("known")).ok());
  const std::string q = "never_used";
  const std::vector<std::pair<const char*, std::string>> errors = {
      {"info", inspector.GetQueueInfo(q).error()},
      {"list pending", inspector.ListTasks(q, TaskState::Pending).error()},
      {"list completed", inspector.ListTasks(q, TaskState::Completed).error()},
      {"task", inspector.GetTaskInfo(q, "x").error()},
      {"delete task", inspector.DeleteTask(q, "x").error()},
      {"delete pending", inspector.DeleteAllTasks(q, TaskState::Pending).error()},
      {"delete completed", inspector.DeleteAllTasks(q, TaskState::Completed).error()},
      {"pause", inspector.PauseQueue(q).error()},
      {"unpause", inspector.UnpauseQueue(q).error()},
      {"is paused", inspector.IsPaused(q).error()},
  };
  // The text is compared whole, so even the calls with task id "x" must complain about the queue
  // and not about the task.
  for (const auto& [what, error] : errors) EXPECT_EQ(error, "NOT_FOUND: queue \"never_used\" does not exist") << what;
  // Read after the failed calls, so it also shows that none of them, pausing included, registered
  // the unknown queue.
  EXPECT_EQ(*inspector.Queues(), std::vector<std::string>{"known"});
}

struct PageCase {
  const char* name;
  TaskState state;
  std::chrono::milliseconds delay;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class QueuePages : public QueueTestBase, public ::testing::WithParamInterface<PageCase> {};

TEST_P(QueuePages, TwoHundredFiftyTasksComeInPagesOf100And100And50InRunOrder) {
  const PageCase& c = GetParam();
  const std::string queue = "pages";
  std::vector<std::string> ids;
  for (int i = 0; i < 250; ++i) {
    // Later tasks are due later, so the run order is the enqueue order.
    auto delay = c.delay > 0ms ? c.delay + std::chrono::milliseconds(i) : 0ms;
    auto info = client.Enqueue(MakeTask("work", std::to_string(i)), Options(queue, 0, delay));
    ASSERT_TRUE(info.ok());
    ids.push_back(info->id);
  }
  std::vector<std::string> listed;
  // 250 tasks at 100 a page give 100, 100, 50; page 4 lies past the end and must be an empty
  // success, not an error.
  for (int page = 1; page <= 4; ++page) {
    auto tasks = inspector.ListTasks(queue, c.state, page, 100);
    ASSERT_TRUE(tasks.ok()) << tasks.error();
    const size_t expected[] = {100, 100, 50, 0};
    EXPECT_EQ(tasks->size(), expected[page - 1]) << "page " << page;
    for (const auto& t : *tasks) {
      EXPECT_EQ(t.state, c.state);
      EXPECT_EQ(t.type, "work");
      // The payload is the enqueue index and listed.size() counts tasks read over all pages so
      // far, so the first task of page 3 must carry "200".
      EXPECT_EQ(t.payload, std::to_string(listed.size()));
      if (c.state == TaskState::Scheduled) {
        EXPECT_GT(t.next_process_ms, 0);
      }
      listed.push_back(t.id);
    }
  }
  EXPECT_EQ(listed, ids);
  // Larger pages are cut to 100.
  EXPECT_EQ(inspector.ListTasks(queue, c.state, 1, 500)->size(), 100u);
}

INSTANTIATE_TEST_SUITE_P(States, QueuePages,
                         ::testing::Values(PageCase{"pending", TaskState::Pending, 0ms},
                                           PageCase{"scheduled", TaskState::Scheduled, 3600s}),
                         [](const auto& p) { return std::string(p.param.name); });

// A large batch goes in a few script runs: runs of one queue are cut at a few hundred tasks and
// wherever the queue changes; every task lands in its own queue and state, in order.
TEST_F(QueueInspector, EnqueueAllStoresEveryTaskAcrossPartsAndQueues) {
  std::vector<platform::queue::PlannedTask> planned;
  for (int i = 0; i < 700; ++i) planned.push_back({MakeTask("work", std::to_string(i)), Options("big")});
  for (int i = 0; i < 3; ++i) planned.push_back({MakeTask("work", "later"), Options("small", 2, 1h)});
  // Numbering continues at 700, so the payloads in "big" run from 0 to 1199 although three "small"
  // tasks sit between the two stretches.
  for (int i = 700; i < 1200; ++i) planned.push_back({MakeTask("work", std::to_string(i)), Options("big")});

  auto infos = client.EnqueueAll(planned);
  ASSERT_TRUE(infos.ok()) << infos.error();
  ASSERT_EQ(infos->size(), planned.size());
  std::set<std::string> ids;
  for (const auto& info : *infos) ids.insert(info.id);
  EXPECT_EQ(ids.size(), planned.size());
  // Results line up with the plan: indexes 700 to 702 are the "small" tasks, so 701 must be
  // scheduled with a retry limit of 2.
  EXPECT_EQ((*infos)[701].state, TaskState::Scheduled);
  EXPECT_EQ((*infos)[701].retry_limit, 2);
  EXPECT_EQ((*infos)[0].state, TaskState::Pending);

  EXPECT_EQ(Info("big").pending, 1200);
  EXPECT_EQ(Info("small").scheduled, 3);
  auto first_page = inspector.ListTasks("big", TaskState::Pending, 1, 1);
  // With one task per page the page number is the position in the queue, so page 1200 is the last
  // task and must hold "1199".
  auto last_page = inspector.ListTasks("big", TaskState::Pending, 1200, 1);
  ASSERT_TRUE(first_page.ok() && last_page.ok());
  EXPECT_EQ(first_page->front().payload, "0");
  EXPECT_EQ(last_page->front().payload, "1199");
}

TEST_F(QueueInspector, EnqueueAllStoresNothingOfAPartRedisRefuses) {
  // A string stored where the pending list belongs makes Redis refuse list commands on that key
  // with WRONGTYPE.
  ASSERT_TRUE(kv.Command({"SET", "qx:{refused}:pending", "not a list"}).ok());
  const std::vector<platform::queue::PlannedTask> planned = {{MakeTask("work"), Options("refused")},
                                                             {MakeTask("work"), Options("refused")}};
  auto infos = client.EnqueueAll(planned);
  ASSERT_FALSE(infos.ok());
  EXPECT_NE(infos.error().find("WRONGTYPE"), std::string::npos) << infos.error();
  EXPECT_EQ(KeysOf("refused"), std::vector<std::string>{"qx:{refused}:pending"}) << "no task hash left behind";
}

}  // namespace
}  // namespace quvix::testing
