// A processor's finishing step: its script runs with the task's success in one round trip, and the
// task ends there only when the script leaves its permit; otherwise the step's verdict decides.
#include <gtest/gtest.h>

#include "integration/queue_helpers.h"
#include "platform/queue/outcome.h"

namespace quvix::testing {
namespace {

using platform::queue::FinishingStep;
using platform::queue::Registry;
using platform::queue::Server;
using platform::queue::TaskState;

// ARGV[1]: what the step does: "permit" lets the task end, "hold" does not, "refuse" fails.
platform::Script step_script(R"(
redis.call('RPUSH', KEYS[1], ARGV[1])
if ARGV[1] == 'refuse' then return redis.error_reply('step refused') end
if ARGV[1] == 'permit' then redis.call('SET', KEYS[#KEYS], '1', 'PX', 60000) end
return 7)");

struct StepCase {
  const char* name;
  const char* mode;
  bool verdict_fails;  // the step's `then` answers an error (when asked for a verdict)
  bool flush_scripts;  // Redis forgets its scripts before the tasks run
  TaskState end;       // Completed: gone
  bool ended_seen;     // what `then` is told
  const char* reply_seen;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class FinishingStepTest : public QueueTestBase, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FinishingStepTest, EndsTheTaskOnlyWithItsPermit) {
  const StepCase& c = GetParam();
  const std::string queue = c.name;
  const std::string steps_key = "steps:" + queue;
  struct Seen {
    bool ended;
    std::string reply;
  };
  std::mutex mutex;
  std::vector<Seen> seen;
  Registry registry;
  registry.Register("work", [&](const platform::queue::Task&, Clock::time_point) {
    return platform::queue::Outcome(FinishingStep{
        &step_script, {{steps_key}, {c.mode}}, [&](const Result<platform::Reply>& reply, bool ended) -> Status {
          std::lock_guard lock(mutex);
          seen.push_back({ended, reply ? std::to_string(reply->integer) : reply.error()});
          if (c.verdict_fails) return Fail("verdict: no");
          return {};
        }});
  });
  if (c.flush_scripts) {
    // As after a Redis restart: the program ran tasks before, so it knows every script by hash,
    // and Redis has forgotten them all.
    Registry warm;
    warm.Register("work", [&](const platform::queue::Task&, Clock::time_point) {
      return platform::queue::Outcome(FinishingStep{
          &step_script, {{"steps:warm"}, {"permit"}}, [](const Result<platform::Reply>&, bool) { return Status(); }});
    });
    Server warming(QueueKvOptions(), FastServer({{"warm", 1}}), warm);
    ASSERT_TRUE(client.Enqueue(MakeTask("work"), Options("warm", 0)).ok());
    ASSERT_TRUE(warming.Start().ok());
    ASSERT_TRUE(WaitUntil([&] { return Settled("warm"); }));
    warming.Stop();
    ASSERT_TRUE(kv.Command({"SCRIPT", "FLUSH"}).ok());
  }

  // Several tasks: after an ended one, the next comes from the same round trip.
  constexpr int kTasks = 3;
  std::vector<std::string> ids;
  for (int i = 0; i < kTasks; ++i) {
    auto info = client.Enqueue(MakeTask("work"), Options(queue, 0));
    ASSERT_TRUE(info.ok()) << info.error();
    ids.push_back(info->id);
  }
  Server server(QueueKvOptions(), FastServer({{queue, 1}}), registry);
  ASSERT_TRUE(server.Start().ok());
  ASSERT_TRUE(WaitUntil([&] { return Settled(queue); })) << "tasks never settled";
  server.Stop();

  ASSERT_EQ(kv.LLen(steps_key).value_or(-1), kTasks) << "each step ran once";
  ASSERT_EQ(seen.size(), static_cast<size_t>(kTasks));
  for (const Seen& s : seen) {
    EXPECT_EQ(s.ended, c.ended_seen);
    EXPECT_NE(s.reply.find(c.reply_seen), std::string::npos) << s.reply;
  }
  for (const auto& id : ids) {
    auto info = inspector.GetTaskInfo(queue, id);
    if (c.end == TaskState::Completed) {
      EXPECT_FALSE(info.ok()) << "an ended task leaves nothing behind";
    } else {
      ASSERT_TRUE(info.ok()) << info.error();
      EXPECT_EQ(info->state, c.end);
    }
  }
  for (const auto& key : KeysOf(queue)) EXPECT_EQ(key.find(":permit:"), std::string::npos) << key;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinishingStepTest,
    ::testing::Values(
        // The permit ends the task; a verdict the step gives after that does not undo it.
        StepCase{"permit_ends_the_task", "permit", true, false, TaskState::Completed, true, "7"},
        StepCase{"permit_after_scripts_forgotten", "permit", false, true, TaskState::Completed, true, "7"},
        // Without one the verdict is the task's outcome, as any processor's.
        StepCase{"hold_then_success_ends_the_task", "hold", false, false, TaskState::Completed, false, "7"},
        StepCase{"hold_then_failure_archives", "hold", true, false, TaskState::Archived, false, "7"},
        StepCase{"refused_step_is_told_why", "refuse", true, false, TaskState::Archived, false, "step refused"}),
    [](const auto& p) { return std::string(p.param.name); });

// Without a queue the step runs by itself and its verdict is the answer.
TEST_F(QueueTestBase, FinishHereRunsTheStepAndAnswersItsVerdict) {
  bool told_ended = true;
  const Status verdict = platform::queue::FinishHere(
      kv,
      platform::queue::Outcome(FinishingStep{
          &step_script, {{"steps:here"}, {"permit"}}, [&](const Result<platform::Reply>& reply, bool ended) -> Status {
            told_ended = ended;
            if (!reply || reply->integer != 7) return Fail("no reply");
            return Fail("verdict: here");
          }}));
  EXPECT_EQ(verdict.error(), "verdict: here");
  EXPECT_FALSE(told_ended);
  EXPECT_EQ(kv.LLen("steps:here").value_or(-1), 1);
  auto left = kv.Command({"KEYS", "qx:permit:*"});
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left->elements.empty()) << "its permit goes with it";
  EXPECT_TRUE(platform::queue::FinishHere(kv, Status(Fail("plain"))).error() == "plain");
}

}  // namespace
}  // namespace quvix::testing
