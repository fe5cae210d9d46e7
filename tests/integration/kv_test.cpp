/*
 * Drives the Kv client against a live Redis and checks what callers can count on from typed calls,
 * raw commands, pipelines, sent batches, scripts and streams. Each fixture test builds its own
 * client and empties the database before it starts. Several tests then disturb something on
 * purpose, by emptying the script cache, killing connections or dropping replies unread, and look
 * at what the next call answers. The tests outside the fixture cover turning an address into
 * options and choosing between the local socket and TCP.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "integration/test_env.h"
#include "platform/crypto.h"
#include "platform/kv.h"
#include "platform/local_socket.h"

namespace quvix::platform {
namespace {

using namespace std::chrono_literals;

class KvTest : public ::testing::Test {
 protected:
  // Tests reuse short keys such as h, l and n, so leftovers would change their counts: a list l
  // kept from an earlier test would make a later RPUSH answer more than 2.
  void SetUp() override { ASSERT_TRUE(kv.Command({"FLUSHDB"}).ok()); }
  Kv kv{quvix::testing::TestKvOptions()};
};

TEST_F(KvTest, ListsHashesSetsAndLocks) {
  // Every value_or fallback in this test differs from the expected value, so a failed call fails
  // its check instead of passing as a plausible answer.
  EXPECT_EQ(kv.RPush("sse_list", "a").value_or(0), 1);
  EXPECT_EQ(kv.RPush("sse_list", "b").value_or(0), 2);
  EXPECT_EQ(kv.LPush("sse_list", "first").value_or(0), 3);
  EXPECT_EQ(kv.LLen("sse_list").value_or(0), 3);
  EXPECT_EQ(kv.LPop("sse_list").value_or(std::nullopt), "first");

  EXPECT_TRUE(kv.HSet("COMMON_INI_HASH", "last_run_time", "2026-12-15 10:00:00").ok());
  EXPECT_EQ(kv.HGet("COMMON_INI_HASH", "last_run_time").value_or(std::nullopt), "2026-12-15 10:00:00");
  // A missing field is a successful call holding nullopt; an error would turn into "x" here and
  // fail.
  EXPECT_EQ(kv.HGet("COMMON_INI_HASH", "missing").value_or("x"), std::nullopt);
  EXPECT_EQ(kv.HIncrBy("UPLOAD_GOODS_HASH:20261215:1", "7", 1).value_or(0), 1);
  EXPECT_EQ(kv.HIncrBy("UPLOAD_GOODS_HASH:20261215:1", "7", 1).value_or(0), 2);
  EXPECT_EQ(kv.HDel("UPLOAD_GOODS_HASH:20261215:1", "7").value_or(0), 1);

  EXPECT_EQ(kv.SAdd("IMAGE_DEL_SET", "/a.jpg").value_or(0), 1);
  EXPECT_TRUE(kv.SIsMember("IMAGE_DEL_SET", "/a.jpg").value_or(false));
  EXPECT_EQ(kv.SRem("IMAGE_DEL_SET", "/a.jpg").value_or(0), 1);
  EXPECT_FALSE(kv.SIsMember("IMAGE_DEL_SET", "/a.jpg").value_or(true));

  EXPECT_TRUE(kv.SetNxEx("publish_lock:1:2:q", "1", 30).value_or(false));
  EXPECT_FALSE(kv.SetNxEx("publish_lock:1:2:q", "1", 30).value_or(true));
  EXPECT_TRUE(kv.Expire("publish_lock:1:2:q", 100).value_or(false));
  EXPECT_EQ(kv.Del("publish_lock:1:2:q").value_or(0), 1);
}

TEST_F(KvTest, BinarySafeValuesAndErrorReplies) {
  // The explicit length keeps the zero byte from ending the string: five single bytes up to the
  // line feed, then one character of three bytes in UTF-8, make 8. CR LF also ends lines in the
  // Redis protocol, so a value cut there would show.
  const std::string bytes("a\0b\r\n中", 8);
  ASSERT_TRUE(kv.HSet("h", "f", bytes).ok());
  EXPECT_EQ(kv.HGet("h", "f").value_or(std::nullopt), bytes);
  auto wrong_type = kv.LLen("h");
  ASSERT_FALSE(wrong_type.ok());
  EXPECT_NE(wrong_type.error().find("WRONGTYPE"), std::string::npos);
}

TEST_F(KvTest, ScriptsReloadAfterTheServerForgetsThem) {
  Script script("return redis.call('INCRBY', KEYS[1], ARGV[1])");
  EXPECT_EQ(kv.Eval(script, {"n"}, {"2"})->integer, 2);
  // Empties the server's script cache but leaves the counter n at 2, so the script has to reach
  // the server again. 2 + 3 gives 5; running it twice on the way would give 8.
  ASSERT_TRUE(kv.Command({"SCRIPT", "FLUSH"}).ok());
  auto again = kv.Eval(script, {"n"}, {"3"});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->integer, 5);
}

TEST_F(KvTest, PipelinedCommandsAnswerEachInOrder) {
  ASSERT_TRUE(kv.HSet("h", "f", "v").ok());
  // LLEN on a hash is refused, yet the outer result succeeds: each inner result carries its own
  // outcome, at its command's position.
  auto replies = kv.Pipeline({{"RPUSH", "l", "a", "b"}, {"LLEN", "h"}, {"HGET", "h", "f"}});
  ASSERT_TRUE(replies.ok()) << replies.error();
  ASSERT_EQ(replies->size(), 3u);
  EXPECT_EQ((*replies)[0]->integer, 2);
  ASSERT_FALSE((*replies)[1].ok()) << "a refused command fails alone";
  EXPECT_NE((*replies)[1].error().find("WRONGTYPE"), std::string::npos);
  EXPECT_EQ((*replies)[2]->str, "v");
}

// Sent commands run before their replies are asked for, so the caller can wait on another server
// meanwhile; replies never asked for stay off the pool's connections.
TEST_F(KvTest, SentCommandsRunAtOnceAndAnswerWhenAsked) {
  auto sent = kv.Send({{"SET", "k", "v"}, {"LLEN", "k"}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  // A second client sees k only once the server has run the SET, and nobody has asked for the
  // replies yet. The wait ends as soon as v shows up, after at most 100 pauses of 10 ms.
  Kv other(quvix::testing::TestKvOptions());
  for (int i = 0; i < 100 && other.Get("k").value_or(std::nullopt) != "v"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(other.Get("k").value_or(std::nullopt), "v") << "sent, not held back for the reply";
  auto replies = sent->Replies();
  ASSERT_TRUE(replies.ok()) << replies.error();
  ASSERT_EQ(replies->size(), 2u);
  EXPECT_TRUE((*replies)[0].ok());
  EXPECT_NE((*replies)[1].error().find("WRONGTYPE"), std::string::npos);
  EXPECT_FALSE(sent->Replies().ok()) << "replies are read once";

  { auto dropped = kv.Send({{"ECHO", "theirs"}}); }
  // If the dropped batch had left its reply on a connection these calls reuse, one of them would
  // read "theirs" instead of its own answer.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kv.Command({"ECHO", "mine"})->str, "mine");
}

TEST_F(KvTest, ScriptsRunTogetherRunOnceEachAfterTheServerForgetsThem) {
  Script script("return redis.call('INCRBY', KEYS[1], ARGV[1])");
  ASSERT_TRUE(kv.Eval(script, {"n"}, {"1"}).ok());
  ASSERT_TRUE(kv.Command({"SCRIPT", "FLUSH"}).ok());
  // n stands at 1 and the script cache is empty. The runs go in order, 1 + 10 = 11 and 11 + 100 =
  // 111; a run repeated after the reload would show as a larger sum.
  auto replies = kv.EvalAll(script, {{{"n"}, {"10"}}, {{"n"}, {"100"}}});
  ASSERT_TRUE(replies.ok()) << replies.error();
  ASSERT_EQ(replies->size(), 2u);
  EXPECT_EQ((*replies)[0]->integer, 11);
  EXPECT_EQ((*replies)[1]->integer, 111);
}

// A stream runs its commands in order as they are sent; its answer is the first error reply or
// failed check. The commands after a refused one still ran; their checks are not asked.
TEST_F(KvTest, StreamedCommandsRunInOrderAndAnswerTheFirstFailure) {
  Script script("return redis.call('INCRBY', KEYS[1], ARGV[1])");
  ASSERT_TRUE(kv.Eval(script, {"n"}, {"1"}).ok());
  ASSERT_TRUE(kv.Command({"SCRIPT", "FLUSH"}).ok());  // the stream loads it again itself
  ASSERT_TRUE(kv.HSet("h", "f", "v").ok());

  std::vector<int64_t> seen;
  // Records each reply it is handed and always passes, so in the table below a failure can come
  // only from the command between the scripts.
  const auto note = [&](const Reply& r) {
    seen.push_back(r.integer);
    return Status::Ok();
  };
  const struct {
    const char* name;
    std::vector<std::string> refused;  // sent between the two scripts
    std::string answer;                // empty: no failure
    std::vector<int64_t> checked;
  } cases[] = {
      {"all pass", {"RPUSH", "l", "a"}, "", {11, 111}},
      {"a refused command", {"LLEN", "h"}, "WRONGTYPE", {11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    // Back to 1 for each case, so both reach 11 and then 111. After a refused command the second
    // script still brings n to 111, but its check is skipped and seen holds only 11.
    ASSERT_TRUE(kv.Command({"SET", "n", "1"}).ok());
    auto stream = kv.OpenStream();
    ASSERT_TRUE(stream.ok()) << stream.error();
    ASSERT_TRUE(stream->SendEval(script, {"n"}, {"10"}, note).ok());
    ASSERT_TRUE(stream->Send(c.refused).ok());
    ASSERT_TRUE(stream->SendEval(script, {"n"}, {"100"}, note).ok());
    const Status done = stream->Finish();
    EXPECT_EQ(done.ok(), c.answer.empty()) << done.error();
    EXPECT_NE(done.error().find(c.answer), std::string::npos) << done.error();  // "" is found in any text
    EXPECT_EQ(seen, c.checked);
    EXPECT_EQ(kv.Get("n").value_or(std::nullopt), "111");
    EXPECT_FALSE(stream->Send({"PING"}).ok()) << "a finished stream takes no more";
  }

  {
    auto failing_check = kv.OpenStream();
    ASSERT_TRUE(failing_check.ok());
    // PING itself succeeds, so the error Finish returns has to be the check's own, with its text
    // unchanged.
    ASSERT_TRUE(failing_check->Send({"PING"}, [](const Reply&) { return Status(Fail("not as expected")); }).ok());
    EXPECT_EQ(failing_check->Finish().error(), "not as expected");
  }
  // A stream dropped unread takes its replies with it: the next call reads its own answer.
  {
    auto dropped = kv.OpenStream();
    ASSERT_TRUE(dropped.ok());
    ASSERT_TRUE(dropped->Send({"ECHO", "theirs"}).ok());
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kv.Command({"ECHO", "mine"})->str, "mine");
}

TEST_F(KvTest, BrokenConnectionsAreReplacedOnTheNextCall) {
  ASSERT_TRUE(kv.RPush("l", "x").ok());
  // Kill every client connection but the killer's, as a Redis restart would.
  Kv killer(quvix::testing::TestKvOptions());
  ASSERT_TRUE(killer.Command({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"}).ok());
  auto first = kv.LLen("l");  // may fail on the dead connection, never hangs
  auto second = kv.LLen("l");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, 1);
  // Only an error is excused on the first call; if it did answer, the length must be right.
  if (first) {
    EXPECT_EQ(*first, 1);
  }
}

TEST(KvOptions, AddressParsing) {
  const struct {
    const char* address;
    const char* host;
    int port;
  } cases[] = {{"127.0.0.1:6379", "127.0.0.1", 6379},
               {"localhost:7000", "127.0.0.1", 7000},
               {"10.0.0.2", "10.0.0.2", 6379},
               {":6380", "127.0.0.1", 6380},
               {"", "127.0.0.1", 6379},
               {"host:bad", "host", 6379}};
  for (const auto& c : cases) {
    KvOptions o = KvOptionsFromAddress(c.address, 2, "pw");
    EXPECT_EQ(o.host, c.host) << c.address;
    EXPECT_EQ(o.port, c.port) << c.address;
    EXPECT_EQ(o.db, 2);
  }
}

// The local socket is taken when it is there; a missing one, or a path that is no socket, leaves
// the connection on TCP, and either way the commands work.
TEST(KvConnectionTest, PrefersTheLocalSocketAndFallsBackToTcp) {
  const KvOptions tcp = quvix::testing::TestKvOptions();
  const std::string local = LocalServerSocket("redis", tcp.host, tcp.port);
  ASSERT_EQ(PresentSocket(std::nullopt, "redis", tcp.host, tcp.port), local) << "the test Redis has no local socket";
  const std::string scratch = std::filesystem::temp_directory_path() / ("quvix-kv-" + RandomToken().substr(0, 8));
  const std::string not_a_socket = scratch + "-plain.sock";
  std::ofstream(not_a_socket) << "x";
  const std::string stale = scratch + "-stale.sock";
  ASSERT_TRUE(quvix::testing::MakeStaleSocket(stale));
  const struct {
    std::optional<std::string> socket;
    bool local;
  } cases[] = {{std::nullopt, true},  {local, true}, {"", false}, {scratch + "-missing.sock", false},
               {not_a_socket, false}, {stale, false}};
  for (const auto& c : cases) {
    KvOptions options = tcp;
    options.socket = c.socket;
    Kv kv(options);
    auto info = kv.Command({"CLIENT", "INFO"});
    ASSERT_TRUE(info.ok()) << c.socket.value_or("(unset)") << ": " << info.error();
    // CLIENT INFO gives in laddr the server's end of the connection. A loopback address with a
    // port there means TCP; without one the connection is taken to be on the local socket.
    EXPECT_EQ(info->str.find(" laddr=127.0.0.1:") == std::string::npos, c.local)
        << c.socket.value_or("(unset)") << ": " << info->str;
    EXPECT_TRUE(kv.HSet("h", "f", "v").ok());
  }
  std::filesystem::remove(not_a_socket);
  std::filesystem::remove(stale);
}

}  // namespace
}  // namespace quvix::platform
