// Weighted, not strict, priority between full queues.
#include <gtest/gtest.h>

#include "integration/queue_helpers.h"

namespace quvix::testing {
namespace {

using platform::queue::Registry;
using platform::queue::Server;

class QueueWeights : public QueueTestBase {};

TEST_F(QueueWeights, TwoFullQueuesWeighted5And1ShareAboutFiveSixths) {
  constexpr int kEach = 500;
  constexpr size_t kSample = 360;  // fewer than kEach, so both queues stay full throughout
  for (const char* queue : {"heavy", "light"})
    for (int i = 0; i < kEach; ++i) ASSERT_TRUE(client.Enqueue(MakeTask("work"), Options(queue)).ok());

  RunLog log;
  Registry registry;
  registry.Register("work", [&](const platform::queue::Task& task, Clock::time_point) -> Status {
    log.Add(task);
    return {};
  });
  Server server(QueueKvOptions(), FastServer({{"heavy", 5}, {"light", 1}}), registry);
  ASSERT_TRUE(server.Start().ok());
  ASSERT_TRUE(WaitUntil([&] { return log.size() >= kSample; }));
  server.Stop();

  const auto runs = log.runs();
  size_t heavy = 0;
  for (size_t i = 0; i < kSample; ++i) heavy += runs[i].queue == "heavy";
  // 5/6 = 0.833; the standard deviation of the share over 360 picks is about 0.02.
  const double share = static_cast<double>(heavy) / kSample;
  EXPECT_NEAR(share, 5.0 / 6.0, 0.08);
}

}  // namespace
}  // namespace quvix::testing
