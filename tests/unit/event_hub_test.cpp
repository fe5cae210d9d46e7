/*
 * Checks how server-sent events are framed, how the hub hands them to its streams, and how queue
 * counts become messages. Broadcast queues a frame for each subscribed stream, and Next takes
 * frames out one by one, waiting at most the given time. Unsubscribing, falling too far behind or
 * CloseAll ends a stream's supply.
 */
#include <gtest/gtest.h>

#include "service/queue_statistics.h"
#include "sse/event_hub.h"

namespace quvix::sse {
namespace {

using namespace std::chrono_literals;

TEST(FormatEvent, FramingByteForByte) {
  const struct {
    const char* data;
    const char* frame;
  } cases[] = {
      {"", "event:gamelog\nnamespace:/sysenv/gamelog\ndata:\n\n"},
      {R"(["[LOCALUP]a","b"])", "event:gamelog\nnamespace:/sysenv/gamelog\ndata:[\"[LOCALUP]a\",\"b\"]\n\n"},
      {"one\ntwo", "event:gamelog\nnamespace:/sysenv/gamelog\ndata:one\ndata:two\n\n"},
      {"end\n", "event:gamelog\nnamespace:/sysenv/gamelog\ndata:end\ndata:\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatEvent("gamelog", "/sysenv/gamelog", c.data), c.frame) << c.data;
}

TEST(EventHub, EveryStreamGetsEveryFrameInOrder) {
  EventHub hub;
  auto a = hub.Subscribe(), b = hub.Subscribe();
  hub.Broadcast("1");
  hub.Broadcast("2");
  for (auto* s : {&a, &b}) {
    EXPECT_EQ((*s)->Next(10ms), "1");
    EXPECT_EQ((*s)->Next(10ms), "2");
    EXPECT_EQ((*s)->Next(10ms), std::nullopt);
  }
  hub.Unsubscribe(a);
  hub.Broadcast("3");
  EXPECT_EQ(a->Next(10ms), std::nullopt);
  EXPECT_EQ(b->Next(10ms), "3");
}

TEST(EventHub, AStreamThatFallsBehindIsDroppedAndCloseAllEndsTheRest) {
  EventHub hub;
  auto slow = hub.Subscribe(), live = hub.Subscribe();
  // One frame more than the queue holds: slow never reads, so the last one is too many, while live
  // takes each frame at once and stays.
  for (size_t i = 0; i <= EventHub::kQueueLimit; ++i) {
    hub.Broadcast("x");
    live->Next(0ms);
  }
  EXPECT_TRUE(slow->closed());
  EXPECT_EQ(hub.size(), 1u);
  hub.CloseAll();
  EXPECT_TRUE(live->closed());
  EXPECT_EQ(live->Next(10ms), std::nullopt);
}

// Draft: task5 is the sum 2 + 1 + 0 + 0 + 3 = 6, and status 5 with its 7 is left out. Local: task3
// is 1 + 2 + 3 = 6 and task7 is 4 + 5 + 6 = 15, with the 50 of status 3 in neither.
TEST(QueueCounters, MessagesCountOnlyKnownStatuses) {
  auto draft = service::DraftBoxCounters({{0, 2}, {1, 1}, {4, 3}, {5, 7}});
  EXPECT_EQ(
      draft.dump(),
      R"({"msgtype":"msg_yunup","datatype":"data_json","childtype":"tasknum","taskinfo":{"total":"","task0":2,"task1":1,"task2":0,"task3":0,"task4":3,"task5":6,"task6":0,"task7":0}})");
  auto local = service::LocalUploadCounters({{0, 1}, {1, 2}, {2, 3}, {3, 50}, {10, 4}, {11, 5}, {12, 6}});
  EXPECT_EQ(local["msgtype"], "msg_localup");
  const int expected[] = {1, 2, 3, 6, 4, 5, 6, 15};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(local["taskinfo"]["task" + std::to_string(i)], expected[i]) << i;
}

}  // namespace
}  // namespace quvix::sse
