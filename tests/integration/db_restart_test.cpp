// The database going away under a busy pool: after a restart the first call may fail with a clear
// message and the next one works; a statement the server does not answer ends at the read timeout.
#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>

#include "integration/throwaway_mariadb.h"

namespace quvix::testing {
namespace {

using platform::DbPool;
using platform::DbSession;

// Every one of `count` connections busy at once, then all back in the pool as idle ones.
void FillPool(DbPool& db, int count) {
  // Each holder keeps its connection until all `count` of them have arrived, so no connection can
  // serve two holders and `count` separate ones must be open. With a pool that lends fewer at a
  // time, the holders that did arrive would wait here forever.
  std::latch all_held(count);
  std::vector<std::thread> holders;
  for (int i = 0; i < count; ++i)
    holders.emplace_back([&] {
      Status held = db.Transaction([&](DbSession& s) -> Status {
        all_held.arrive_and_wait();
        auto r = s.Query("SELECT 1 AS n");
        return r ? Status{} : r.failure();
      });
      EXPECT_TRUE(held.ok()) << held.error();
    });
  // The threads use `all_held` and `db` by reference, so they must end before this function
  // returns.
  for (auto& t : holders) t.join();
}

// Keeps the pool's outage reports in the order they came. The mutex lets a report arrive on
// another thread while the test takes the list.
class OutageLog {
 public:
  void Attach(DbPool& db) {
    db.OnOutage([this](bool lost) {
      std::lock_guard lock(mutex_);
      events_.push_back(lost);
    });
  }
  std::vector<bool> TakeAll() {
    std::lock_guard lock(mutex_);
    // Taking the events also empties the list, so a later round of the restart test sees only its
    // own.
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<bool> events_;
};

TEST(DbRestart, TheCallAfterTheServerIsBackWorks) {
  ThrowawayMariaDb server;
  ASSERT_TRUE(server.Create()) << "see " << server.log();
  DbPool db(server.Options());
  OutageLog outages;
  outages.Attach(db);

  // Three ways into the pool, each put through its own stop and start of the server.
  const struct {
    const char* name;
    std::function<Status()> call;
  } calls[] = {
      {"query",
       [&]() -> Status {
         auto r = db.Query("SELECT COUNT(*) AS n FROM fa_shop");
         return r ? Status{} : r.failure();
       }},
      {"insert",
       [&]() -> Status {
         auto r = db.Insert("fa_shop", {{"shop_name", std::string("重启后")}});
         return r ? Status{} : r.failure();
       }},
      {"transaction",
       [&]() -> Status {
         return db.Transaction([](DbSession& s) -> Status {
           auto r = s.Exec("UPDATE fa_shop SET shop_type = shop_type + 1");
           return r ? Status{} : r.failure();
         });
       }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    // Eight idle connections die with the server. If each failed call used up just one of them,
    // the first success would come on the ninth call, far beyond the two allowed below.
    FillPool(db, 8);
    server.Stop();
    Status down = c.call();
    ASSERT_FALSE(down.ok());
    EXPECT_TRUE(down.error().starts_with("数据库连接")) << down.error();
    ASSERT_TRUE(server.Start()) << "see " << server.log();

    int calls_until_success = 0;
    Status outcome = Fail("not run");
    // The placeholder failure gets the loop started, and the limit of 20 ends it if the pool never
    // recovers.
    while (!outcome && calls_until_success < 20) {
      outcome = c.call();
      ++calls_until_success;
      if (!outcome) {
        EXPECT_TRUE(outcome.error().starts_with("数据库连接")) << outcome.error();
      }
    }
    std::cout << "[ restart ] " << c.name << ": first success on call " << calls_until_success << std::endl;
    // One failed call is tolerated after the restart; the second has to work.
    EXPECT_LE(calls_until_success, 2);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(c.call().ok()) << "call " << i << " after the first success";
    // `true` is the loss and `false` the return. Several failed calls in one outage must not add
    // further reports.
    EXPECT_EQ(outages.TakeAll(), (std::vector<bool>{true, false})) << "told once that it went, once that it came back";
  }
}

TEST(DbRestart, AStatementTheServerDoesNotAnswerEndsAtTheReadTimeout) {
  platform::DbOptions options = TestDbOptions();
  // One second against a 30-second statement. The 15-second bound below leaves room for a slow
  // machine and is still half the sleep, so passing it shows that the call did not sit the
  // statement out.
  options.read_timeout = std::chrono::seconds(1);
  DbPool db(options);
  const auto start = std::chrono::steady_clock::now();
  auto hung = db.Query("SELECT SLEEP(30) AS n");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(hung.ok());
  EXPECT_TRUE(hung.error().starts_with("数据库连接中断")) << hung.error();
  EXPECT_LT(waited, std::chrono::seconds(15)) << "the call waited for the statement";
  // The abandoned statement may still be running on its connection; the next query must get its
  // own answer all the same.
  auto next = db.Query("SELECT 1 AS n");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->front().Int("n"), 1);
}

}  // namespace
}  // namespace quvix::testing
