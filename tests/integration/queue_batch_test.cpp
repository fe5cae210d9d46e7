// Tasks of a batch type are taken several at a time: more of the same type from the head of the
// same queue, each under its own lease, no more than the registered limit and the workers' fair
// share of what waits; each outcome of the batch is recorded as a single task's would be.
#include <gtest/gtest.h>

#include "integration/queue_helpers.h"
#include "platform/queue/broker.h"
#include "platform/queue/outcome.h"

namespace quvix::testing {
namespace {

using platform::queue::Broker;
using platform::queue::FinishingStep;
using platform::queue::QueueKeys;
using platform::queue::Registry;
using platform::queue::Server;
using platform::queue::TakeRequest;
using platform::queue::TaskState;

class QueueBatchTest : public QueueTestBase {
 protected:
  // Enqueues one task per letter: p a photo, o another type; payloads number them from 1.
  std::vector<std::string> EnqueueKinds(const std::string& queue, const std::string& kinds) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < kinds.size(); ++i) {
      auto info =
          client.Enqueue(MakeTask(kinds[i] == 'p' ? "photo" : "other", std::to_string(i + 1)), Options(queue, 0));
      EXPECT_TRUE(info.ok()) << info.error();
      ids.push_back(info.ok() ? info->id : "");
    }
    return ids;
  }
};

TEST_F(QueueBatchTest, ATakeBringsMoreOfItsTypeWithinTheLimitAndTheShare) {
  const struct {
    const char* name;
    std::string waiting;
    size_t more;  // the registered limit less the first
    int workers;
    std::vector<std::string> taken;  // payloads, the first task's first
  } cases[] = {
      {"up to the limit", "ppppp", 2, 1, {"1", "2", "3"}},
      {"no more than a fair share of what waits", "pppppp", 5, 3, {"1", "2"}},
      {"another type stops the batch and stays first", "ppop", 5, 1, {"1", "2"}},
      {"a type without a batch comes alone", "oop", 5, 1, {"1"}},
      {"nothing more waits", "p", 5, 1, {"1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kv.Command({"FLUSHDB"}).ok());
    const std::string queue = "batch";
    const std::vector<std::string> ids = EnqueueKinds(queue, c.waiting);
    const QueueKeys keys(queue);
    TakeRequest take{{&keys}, "lease-token", 60s, {{"photo", c.more}}, c.workers};
    auto taken = Broker(kv).Dequeue(take);
    ASSERT_TRUE(taken.ok()) << taken.error();
    ASSERT_TRUE(taken->has_value());
    std::vector<std::string> payloads{(*taken)->task.payload};
    for (const auto& more : (*taken)->batch) {
      EXPECT_EQ(more.task.type, (*taken)->task.type);
      EXPECT_EQ(more.task.queue, queue);
      payloads.push_back(more.task.payload);
    }
    EXPECT_EQ(payloads, c.taken);
    // Each is leased to its own token: its success ends it.
    EXPECT_TRUE(Broker(kv).Done(keys, (*taken)->task.id, "lease-token").value_or(false));
    for (size_t k = 0; k < (*taken)->batch.size(); ++k)
      EXPECT_TRUE(Broker(kv)
                      .Done(keys, (*taken)->batch[k].task.id, platform::queue::BatchToken("lease-token", k))
                      .value_or(false))
          << k;
    auto left = inspector.GetQueueInfo(queue);
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(left->pending, static_cast<int64_t>(c.waiting.size() - c.taken.size()));
    EXPECT_EQ(left->active, 0);
  }
}

// ARGV[1]: "permit" lets the task end; anything else leaves it to the verdict.
platform::Script batch_step(R"(
if ARGV[1] == 'permit' then redis.call('SET', KEYS[#KEYS], '1', 'PX', 60000) end
return 1)");

TEST_F(QueueBatchTest, EveryTaskOfABatchEndsByItsOwnOutcome) {
  // Payload: what the task's outcome is.
  const struct {
    const char* payload;
    TaskState end;  // Completed: gone
  } tasks[] = {
      {"ok", TaskState::Completed},   {"fail", TaskState::Archived},      {"permit", TaskState::Completed},
      {"hold", TaskState::Completed}, {"hold-fail", TaskState::Archived}, {"ok", TaskState::Completed},
  };
  const std::string queue = "outcomes";
  std::mutex mutex;
  std::vector<size_t> batch_sizes;
  std::map<std::string, int> runs;
  Registry registry;
  registry.RegisterBatch("photo", 4, [&](std::span<const platform::queue::Task> batch, Clock::time_point) {
    std::lock_guard lock(mutex);
    batch_sizes.push_back(batch.size());
    std::vector<platform::queue::Outcome> outcomes;
    for (const auto& task : batch) {
      ++runs[task.id];
      const std::string& what = task.payload;
      if (what == "ok") outcomes.emplace_back(Status::Ok());
      else if (what == "fail") outcomes.emplace_back(Fail("refused"));
      else
        outcomes.emplace_back(FinishingStep{&batch_step,
                                            {{}, {what == "permit" ? "permit" : "hold"}},
                                            [what](const Result<platform::Reply>&, bool) -> Status {
                                              if (what == "hold-fail") return Fail("verdict: no");
                                              return {};
                                            }});
    }
    return outcomes;
  });
  std::vector<std::string> ids;
  for (const auto& t : tasks) {
    auto info = client.Enqueue(MakeTask("photo", t.payload), Options(queue, 0));
    ASSERT_TRUE(info.ok()) << info.error();
    ids.push_back(info->id);
  }
  Server server(QueueKvOptions(), FastServer({{queue, 1}}), registry);
  ASSERT_TRUE(server.Start().ok());
  ASSERT_TRUE(WaitUntil([&] { return Settled(queue); })) << "tasks never settled";
  server.Stop();

  EXPECT_EQ(batch_sizes, (std::vector<size_t>{4, 2}));
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(tasks[i].payload);
    EXPECT_EQ(runs[ids[i]], 1);
    auto info = inspector.GetTaskInfo(queue, ids[i]);
    if (tasks[i].end == TaskState::Completed) {
      EXPECT_FALSE(info.ok()) << "an ended task leaves nothing behind";
    } else {
      ASSERT_TRUE(info.ok()) << info.error();
      EXPECT_EQ(info->state, tasks[i].end);
    }
  }
  for (const auto& key : KeysOf(queue)) EXPECT_EQ(key.find(":permit:"), std::string::npos) << key;
}

}  // namespace
}  // namespace quvix::testing
