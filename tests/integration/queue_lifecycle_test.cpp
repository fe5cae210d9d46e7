// One task's road through the queue, case by case: delay, retries with backoff, archive, success.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "integration/queue_helpers.h"

namespace quvix::testing {
namespace {

using platform::queue::Registry;
using platform::queue::Server;
using platform::queue::TaskState;

enum class Outcome { Gone, Archived };

struct LifecycleCase {
  const char* name;
  const char* type;  // "work" is registered, anything else is not
  int max_retry;
  std::chrono::milliseconds delay;
  int failures;  // runs that fail before one succeeds (INT_MAX: every run; -1: every run throws)
  size_t runs;   // processor runs expected
  Outcome outcome;
  const char* last_error;  // archived: the error kept with the task
};

void PrintTo(const LifecycleCase& c, std::ostream* os) { *os << c.name; }

class QueueLifecycle : public QueueTestBase, public ::testing::WithParamInterface<LifecycleCase> {};

// Retries wait 400 ms, 800 ms, ...: long enough to measure, short enough for a test.
std::chrono::milliseconds TestBackoff(int retried) { return 400ms * (retried + 1); }

TEST_P(QueueLifecycle, EndsAsExpected) {
  const LifecycleCase& c = GetParam();
  const std::string queue = c.name;
  RunLog log;
  std::atomic<int> runs{0};
  Registry registry;
  registry.Register("work", [&](const platform::queue::Task& task, Clock::time_point) -> Status {
    log.Add(task);
    const int run = ++runs;
    if (c.failures < 0) throw std::runtime_error("kaputt");
    if (run <= c.failures) return Fail("boom " + std::to_string(run));
    return {};
  });
  auto options = FastServer({{queue, 1}});
  options.retry_delay = TestBackoff;
  Server server(QueueKvOptions(), options, registry);

  const auto enqueued_at = Clock::now();
  auto info = client.Enqueue(MakeTask(c.type, R"({"n":1})"), Options(queue, c.max_retry, c.delay));
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->state, c.delay > 0ms ? TaskState::Scheduled : TaskState::Pending);
  ASSERT_TRUE(server.Start().ok());

  ASSERT_TRUE(WaitUntil([&] { return Settled(queue); })) << "task never settled";
  server.Stop();

  const auto runs_seen = log.runs();
  ASSERT_EQ(runs_seen.size(), c.runs);
  if (!runs_seen.empty()) {
    // Nothing runs before its time: neither a delayed task nor a retry.
    EXPECT_GE(runs_seen[0].at - enqueued_at, c.delay);
    for (size_t i = 1; i < runs_seen.size(); ++i) {
      EXPECT_GE(runs_seen[i].at - runs_seen[i - 1].at, TestBackoff(static_cast<int>(i) - 1)) << "retry " << i;
      EXPECT_EQ(runs_seen[i].id, info->id);
    }
  }

  if (c.outcome == Outcome::Gone) {
    // Success leaves nothing of the task behind.
    EXPECT_TRUE(KeysOf(queue).empty());
    EXPECT_FALSE(inspector.GetTaskInfo(queue, info->id).ok());
    return;
  }
  auto archived = inspector.ListTasks(queue, TaskState::Archived);
  ASSERT_TRUE(archived.ok()) << archived.error();
  ASSERT_EQ(archived->size(), 1u);
  const auto& task = archived->front();
  EXPECT_EQ(task.id, info->id);
  EXPECT_EQ(task.payload, R"({"n":1})");
  EXPECT_EQ(task.retried, c.max_retry);
  EXPECT_EQ(task.last_error, c.last_error);
  EXPECT_GT(task.archived_ms, 0);
  // Only the archive entry and the task's hash remain.
  EXPECT_EQ(KeysOf(queue).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueLifecycle,
    ::testing::Values(LifecycleCase{"delayed_becomes_pending_at_its_time", "work", 0, 1200ms, 0, 1, Outcome::Gone, ""},
                      LifecycleCase{"success_leaves_nothing_behind", "work", 25, 0ms, 0, 1, Outcome::Gone, ""},
                      LifecycleCase{"errors_retry_with_growing_delay", "work", 3, 0ms, 2, 3, Outcome::Gone, ""},
                      LifecycleCase{"retries_used_up_archives", "work", 2, 0ms, INT_MAX, 3, Outcome::Archived,
                                    "boom 3"},
                      LifecycleCase{"retry_limit_zero_archives_at_first_error", "work", 0, 0ms, INT_MAX, 1,
                                    Outcome::Archived, "boom 1"},
                      LifecycleCase{"processor_exception_is_an_error", "work", 0, 0ms, -1, 1, Outcome::Archived,
                                    "processor threw: kaputt"},
                      LifecycleCase{"unknown_type_archives", "mystery", 1, 0ms, 0, 0, Outcome::Archived,
                                    "no processor registered for task type \"mystery\""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quvix::testing
