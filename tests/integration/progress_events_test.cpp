/*
 * Follows progress lines and queue counters from the Redis lists they are pushed to, through a
 * Broadcaster cycle, to the subscribers of an EventHub and on to an HTTP client. The fixture tests
 * run the cycles by hand in this process; the EventStream tests start the real server and read its
 * stream. A cycle sends a log frame and then a counter frame, even when there is nothing to
 * report, so a test has to read or skip both to stay in step. A stream must be subscribed before
 * the cycle whose frames it is to see.
 */
#include <atomic>
#include <ctime>

#include "integration/app_fixture.h"
#include "integration/queue_helpers.h"
#include "integration/server_process.h"
#include "platform/http_server.h"
#include "service/queue_statistics.h"
#include "sse/broadcaster.h"

namespace quvix::testing {
namespace {

using namespace std::chrono_literals;

// The hub lives in the test process, so a frame is there as soon as RunCycle returns and NextData
// needs only a short wait.
class ProgressEventsTest : public AppTest {
 protected:
  // The data line of the next frame of a stream ("" for empty data).
  std::string NextData(const std::shared_ptr<sse::EventHub::Subscription>& s) {
    auto frame = s->Next(100ms);
    // Kept apart from "", which stands for a frame that came with empty data.
    if (!frame) return "<none>";
    size_t data = frame->find("data:");
    // 5 is the length of "data:"; the text is taken up to the end of that line, so "data:[1]\n"
    // gives "[1]".
    return frame->substr(data + 5, frame->find('\n', data) - data - 5);
  }
  sse::EventHub hub_;
};

TEST_F(ProgressEventsTest, TwentyLinesACycleEmptyLinesDropped) {
  sse::Broadcaster broadcaster(kv_, hub_);
  auto stream = hub_.Subscribe();
  for (int i = 0; i < 45; ++i) ASSERT_TRUE(kv_.RPush("sse_list", "[LOCALUP]line " + std::to_string(i)).ok());
  // 45 lines at no more than 20 a cycle leave as 20, 20 and 5.
  for (size_t expected : {20u, 20u, 5u}) {
    broadcaster.RunCycle();
    auto lines = nlohmann::json::parse(NextData(stream));
    EXPECT_EQ(lines.size(), expected);
    EXPECT_EQ(NextData(stream), "");  // chatlog: nothing waiting
  }
  // The list is used up by now, yet the cycle still sends its log frame, with empty data.
  broadcaster.RunCycle();
  EXPECT_EQ(NextData(stream), "");
  // Skips the counter frame so that the next read starts at a log frame again.
  NextData(stream);

  for (const char* line : {"", "[YUNUP]a", ""}) ASSERT_TRUE(kv_.RPush("sse_list", line).ok());
  broadcaster.RunCycle();
  EXPECT_EQ(NextData(stream), R"(["[YUNUP]a"])");
  NextData(stream);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(kv_.RPush("sse_list", "").ok());
  broadcaster.RunCycle();
  EXPECT_EQ(NextData(stream), "");  // not "[]"
}

// Broadcast lines stay behind for a page opened later: the newest 600, oldest first, each with the
// time it went out.
TEST_F(ProgressEventsTest, BroadcastLinesAreKeptForAPageOpenedLater) {
  sse::Broadcaster broadcaster(kv_, hub_);
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  for (int i = 0; i < 610; ++i) ASSERT_TRUE(kv_.RPush("sse_list", "[LOCALUP]line " + std::to_string(i)).ok());
  for (int cycle = 0; cycle < 31; ++cycle) broadcaster.RunCycle();
  auto answer = Call("LoadRecentProgress");
  ASSERT_EQ(answer["status"], 1);
  const auto& kept = answer["data"];
  ASSERT_EQ(kept.size(), static_cast<size_t>(sse::kRecentLinesKept));
  EXPECT_EQ(kept.front()["line"], "[LOCALUP]line 10");
  EXPECT_EQ(kept.back()["line"], "[LOCALUP]line 609");
  EXPECT_GE(kept.back()["time"].get<int64_t>(), before);
}

TEST_F(ProgressEventsTest, CountersOfTheActiveShopOnly) {
  sse::Broadcaster broadcaster(kv_, hub_);
  auto stream = hub_.Subscribe();
  for (int64_t step : {0, 0, 4, 5})
    ASSERT_TRUE(db_.Insert("fa_productbox", {{"shop_id", int64_t{9}}, {"step_status", step}}).ok());
  // A row of another shop: if it were counted, task0 below would be 3.
  ASSERT_TRUE(db_.Insert("fa_productbox", {{"shop_id", int64_t{8}}, {"step_status", int64_t{0}}}).ok());
  ASSERT_TRUE(db_.Insert("fa_producttask", {{"shop_id", int64_t{9}}, {"status", int64_t{11}}}).ok());

  // Shop 0 means that no shop is active, and nothing may be pushed for it.
  service::PublishQueueStatistics(*context_, 0);
  EXPECT_EQ(kv_.LLen("sse_queue_list").value_or(-1), 0);
  broadcaster.RunCycle();
  NextData(stream);
  EXPECT_EQ(NextData(stream), "");

  service::PublishQueueStatistics(*context_, 9);
  // One message for the draft box rows and one for the local products, in that order.
  ASSERT_EQ(kv_.LLen("sse_queue_list").value_or(-1), 2);
  broadcaster.RunCycle();
  NextData(stream);
  auto draft = nlohmann::json::parse(NextData(stream));
  EXPECT_EQ(draft["msgtype"], "msg_yunup");
  EXPECT_EQ(draft["taskinfo"]["task0"], 2);
  EXPECT_EQ(draft["taskinfo"]["task4"], 1);
  EXPECT_EQ(draft["taskinfo"]["task5"], 3);  // the step 5 row is counted nowhere
  // Each cycle sends one counter message, so the second needs a cycle of its own.
  broadcaster.RunCycle();
  NextData(stream);
  auto local = nlohmann::json::parse(NextData(stream));
  EXPECT_EQ(local["msgtype"], "msg_localup");
  EXPECT_EQ(local["taskinfo"]["task5"], 1);
  EXPECT_EQ(local["taskinfo"]["task7"], 1);
}

// A product that will not move by itself is not "未处理": one waiting on a photo that failed for
// good, or one whose post ended with no answer, counts with the failed; one on its way to the ERP
// counts as not done yet.
TEST_F(ProgressEventsTest, LocalCountersSayWhereEachProductReallyIs) {
  const struct {
    int64_t status;
    int64_t photo_status;
  } products[] = {{0, 1}, {0, 3}, {4, 1}, {5, 1}, {2, 1}, {1, 1}, {10, 3}, {14, 1}};
  // Every product gets a group of its own, because photos are tied to products by group_id and a
  // failed photo must hold back one product only.
  int64_t group = 500;
  for (const auto& p : products) {
    ++group;
    ASSERT_TRUE(
        db_.Insert("fa_producttask", {{"shop_id", int64_t{9}}, {"status", p.status}, {"group_id", group}}).ok());
    ASSERT_TRUE(
        db_.Insert("fa_imagetask", {{"shop_id", int64_t{9}}, {"status", p.photo_status}, {"group_id", group}}).ok());
  }
  service::PublishQueueStatistics(*context_, 9);
  auto sent = kv_.Command({"LRANGE", "sse_queue_list", "0", "-1"});
  ASSERT_TRUE(sent.ok());
  ASSERT_EQ(sent->elements.size(), 2u);
  // The second message holds the local counters; the first is for the draft box.
  const auto local = nlohmann::json::parse(sent->elements[1].str)["taskinfo"];
  EXPECT_EQ(local["task0"], 2);  // waiting, sending
  EXPECT_EQ(local["task1"], 1);
  EXPECT_EQ(local["task2"], 3);  // stuck waiting, unknown, queued
  // The rows behind it are {0, 3}, {5, 1} and {2, 1}. The same status 0 with a finished photo
  // counts under task0.
  EXPECT_EQ(local["task3"], 6);
  // task3 and task7 are the totals of the two modes: 2 + 1 + 3 = 6 for publishing, and one sending
  // plus one stuck, 2, for drafts.
  EXPECT_EQ(local["task4"], 1);  // draft mode: sending
  EXPECT_EQ(local["task6"], 1);  // draft mode: stuck waiting
  EXPECT_EQ(local["task7"], 2);
}

TEST(EventStream, ALinePushedToRedisReachesAnOpenStream) {
  ServerProcess server("3", {.redis_db = 3, .sseport = 28891});
  ASSERT_TRUE(server.WaitUntilServing(28891)) << server.Output();
  platform::KvOptions options = TestKvOptions();
  // Must be the database the server was started with, or the pushed line would never reach it.
  options.db = 3;
  platform::Kv kv(options);
  // Lines left by an earlier run would otherwise come first on the stream.
  ASSERT_TRUE(kv.Del("sse_list").ok());

  httplib::Client client("127.0.0.1", 28891);
  auto preflight = client.Options("/subscribe/sysenv");
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Methods"), "GET, OPTIONS");
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "Content-Type");

  const httplib::Headers page_cookie = {{"Cookie", platform::TokenCookieName(28891) + "=" + server.Token()}};
  // Another site's page gets nothing, even knowing the token; nor does a request without it.
  const httplib::Headers refused[] = {
      {},
      {{"Origin", "http://127.0.0.1:28892"}, {"X-Quvix-Token", server.Token()}},
      {{"Cookie", "quvix_token_28892=" + server.Token()}},
  };
  for (const auto& headers : refused) {
    auto res = client.Get("/subscribe/sysenv", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body.find("event:"), std::string::npos);
  }

  std::string received;
  std::atomic<bool> seen{false};
  httplib::Headers response_headers;
  auto started = std::chrono::steady_clock::now();
  client.set_read_timeout(5, 0);
  auto res = client.Get(
      "/subscribe/sysenv", page_cookie,
      [&](const httplib::Response& r) {
        response_headers = r.headers;
        // The stream is subscribed before its headers leave, so the line is pushed while it is open.
        (void)kv.RPush("sse_list", "[LOCALUP]流里的一行");
        return true;
      },
      [&](const char* data, size_t length) {
        received.append(data, length);
        seen = received.find("[LOCALUP]流里的一行") != std::string::npos;
        // Returning false ends the request. The 4 s limit is looked at only when data arrives; the
        // read timeout covers a stream that falls silent.
        return !seen && std::chrono::steady_clock::now() - started < 4s;
      });
  EXPECT_TRUE(seen) << received;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  // Checks the frame byte for byte, including the empty line that ends an event for the browser.
  EXPECT_NE(received.find("event:gamelog\nnamespace:/sysenv/gamelog\ndata:[\"[LOCALUP]流里的一行\"]\n\n"),
            std::string::npos);
  auto header = [&](const char* name) {
    auto it = response_headers.find(name);
    return it == response_headers.end() ? std::string() : it->second;
  };
  EXPECT_EQ(header("Content-Type"), "text/event-stream");
  EXPECT_EQ(header("Cache-Control"), "no-cache");
  EXPECT_EQ(header("Access-Control-Allow-Origin"), "*");
}

// Each open stream holds a server thread: past the limit a clear 503, and a closed stream's place
// is free again.
TEST(EventStream, OpenStreamsAreCapped) {
  ServerProcess server("3", {.redis_db = 3, .sseport = 28891});
  ASSERT_TRUE(server.WaitUntilServing(28891)) << server.Output();
  const httplib::Headers token = {{"X-Quvix-Token", server.Token()}};
  std::atomic<bool> stop{false};
  std::atomic<int> open{0};
  std::vector<std::thread> readers;
  for (size_t i = 0; i < sse::EventHub::kStreamLimit; ++i)
    readers.emplace_back([&] {
      httplib::Client client("127.0.0.1", 28891);
      client.set_read_timeout(5, 0);
      client.Get(
          "/subscribe/sysenv", token,
          [&](const httplib::Response& r) {
            // Only accepted streams count, so open reaches the limit just when every place is
            // taken.
            if (r.status == 200) ++open;
            return r.status == 200;
          },
          [&](const char*, size_t) { return !stop; });
    });
  // Kept and asserted only after the joins: leaving the test here would destroy running threads,
  // which ends the whole program.
  const bool all_open = WaitUntil([&] { return open == static_cast<int>(sse::EventHub::kStreamLimit); }, 10s);
  httplib::Client client("127.0.0.1", 28891);
  // Asked while the readers still hold every place; stop is set only afterwards.
  auto refused = client.Get("/subscribe/sysenv", token);
  stop = true;
  for (auto& reader : readers) reader.join();
  ASSERT_TRUE(all_open);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_NE(refused->body.find("进度连接已满"), std::string::npos) << refused->body;
  // Polled, since the server may need a moment to notice that a client has gone. Each try closes
  // its own stream as soon as the status is known.
  EXPECT_TRUE(WaitUntil(
      [&] {
        int status = 0;
        client.Get(
            "/subscribe/sysenv", token,
            [&](const httplib::Response& r) {
              status = r.status;
              return false;
            },
            [](const char*, size_t) { return false; });
        return status == 200;
      },
      10s));
}

}  // namespace
}  // namespace quvix::testing
