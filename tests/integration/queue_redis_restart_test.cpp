// Redis restarts while workers run: they reconnect and carry on, and nothing is lost.
#include <gtest/gtest.h>

#include <set>

#include "integration/queue_helpers.h"

namespace quvix::testing {
namespace {

using platform::queue::Registry;
using platform::queue::Server;

TEST(QueueRedisRestart, ProcessingResumesWithoutRestartingTheProgram) {
  ThrowawayRedis redis;
  ASSERT_TRUE(redis.Start());
  platform::Kv kv(redis.Options());
  platform::queue::Client client(kv);
  platform::queue::Inspector inspector(kv);

  constexpr int kTasks = 150;
  std::vector<std::string> ids;
  for (int i = 0; i < kTasks; ++i) {
    auto info = client.Enqueue(MakeTask("work"), Options("restart", 0));
    ASSERT_TRUE(info.ok()) << info.error();
    ids.push_back(info->id);
  }
  ASSERT_TRUE(client.Enqueue(MakeTask("work"), Options("held")).ok());
  ASSERT_TRUE(inspector.PauseQueue("held").ok());

  RunLog log;
  Registry registry;
  registry.Register("work", [&](const platform::queue::Task& task, Clock::time_point) -> Status {
    log.Add(task);
    std::this_thread::sleep_for(10ms);
    return {};
  });
  LogWatch watch;
  Server server(redis.Options(), FastServer({{"restart", 1}, {"held", 1}}, 3), registry);
  ASSERT_TRUE(server.Start().ok());
  ASSERT_TRUE(WaitUntil([&] { return log.size() >= 30; }));

  redis.Stop();
  const size_t during_outage = log.size();
  // Once every worker has found Redis gone, none can take another task until it is back.
  ASSERT_TRUE(watch.WaitForAll({"工作线程 0 读取队列 出错", "工作线程 1 读取队列 出错", "工作线程 2 读取队列 出错"}));
  EXPECT_LE(log.size(), during_outage + 3) << "at most the tasks already taken finish";
  ASSERT_TRUE(redis.Start());

  // Every task runs (at least once: a task whose outcome could not be written may run again).
  auto all_ran = [&] {
    std::set<std::string> seen;
    for (const auto& r : log.runs()) seen.insert(r.id);
    return seen.size() == static_cast<size_t>(kTasks);
  };
  ASSERT_TRUE(WaitUntil(all_ran, 30s)) << "processing did not resume";
  ASSERT_TRUE(WaitUntil([&] {
    auto info = inspector.GetQueueInfo("restart");
    return info && info->pending + info->active + info->retry + info->archived == 0;
  }));
  server.Stop();
  for (const auto& id : ids) EXPECT_GE(log.CountOf(id), 1u);
  auto paused = inspector.IsPaused("held");
  ASSERT_TRUE(paused.ok()) << paused.error();
  EXPECT_TRUE(*paused) << "the pause flag did not survive the restart";
}

}  // namespace
}  // namespace quvix::testing
