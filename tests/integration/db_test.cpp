/*
 * Checks the database layer against a real server through one shared table, fa_shop: what is
 * written reads back unchanged, a transaction is kept whole or dropped whole, and bulk inserts and
 * the choice of connection behave as promised. Single statements go straight through the pool,
 * while grouped ones run on the DbSession that Transaction hands to its callback. The Status the
 * callback returns, or an exception it throws, decides between commit and rollback. Rows outlive a
 * test, so tests that rely on the table's contents empty it first, and two runs must not share a
 * database at the same time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "integration/test_env.h"
#include "platform/db.h"
#include "platform/local_socket.h"

namespace quvix::platform {
namespace {

class DbTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test inherits another's pool or
  // its connections.
  DbPool db{quvix::testing::TestDbOptions()};
};

TEST_F(DbTest, RecordReadFromRowWithoutSomeColumnsLeavesThemEmpty) {
  ASSERT_TRUE(db.Exec("DELETE FROM fa_shop").ok());
  auto inserted = db.Insert("fa_shop", {{"shop_name", std::string("店铺一")}, {"shop_type", int64_t{2}}});
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  auto rows = db.Query("SELECT id, shop_name, shop_type FROM fa_shop WHERE id = ?", {int64_t(inserted->insert_id)});
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  const Row& row = rows->front();
  EXPECT_EQ(row.Text("shop_name"), "店铺一");
  EXPECT_EQ(row.Int("shop_type"), 2);
  // Fields the query did not select read as empty or zero.
  EXPECT_EQ(row.Text("cookie"), "");
  EXPECT_EQ(row.Int("puid"), 0);
  // A name that the table does not have either reads as zero instead of failing, so a misspelt
  // column in calling code goes unnoticed here.
  EXPECT_EQ(row.Double("no_such_column"), 0.0);
}

TEST_F(DbTest, ParametersAreDataNeverSql) {
  ASSERT_TRUE(db.Exec("DELETE FROM fa_shop").ok());
  // Spliced into the SQL text, the quote would end the literal and the rest would run as a
  // statement of its own. Bound as a parameter, it is stored and matched as plain text.
  const std::string hostile = "x'); DROP TABLE fa_shop; --";
  ASSERT_TRUE(db.Insert("fa_shop", {{"shop_name", hostile}}).ok());
  auto rows = db.Query("SELECT shop_name FROM fa_shop WHERE shop_name = ?", {hostile});
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().Text("shop_name"), hostile);
}

TEST_F(DbTest, LongTextAndNullRoundTrip) {
  ASSERT_TRUE(db.Exec("DELETE FROM fa_shop").ok());
  const std::string long_cookie(50000, 'c');
  auto inserted = db.Insert("fa_shop", {{"cookie", long_cookie}});
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  // The table holds one row, so no WHERE is needed. NULL arrives both as a literal and as a bound
  // parameter, and Text gives an empty string for each, so a caller cannot tell NULL from empty by
  // it.
  auto rows = db.Query("SELECT cookie, NULL AS nothing, ? AS echoed FROM fa_shop", {nullptr});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->front().Text("cookie"), long_cookie);
  EXPECT_EQ(rows->front().Text("nothing"), "");
  EXPECT_EQ(rows->front().Text("echoed"), "");
}

TEST_F(DbTest, FailedTransactionLeavesNothingBehind) {
  ASSERT_TRUE(db.Exec("DELETE FROM fa_shop").ok());
  // The first insert succeeds before the second statement fails, so the count of 0 below proves an
  // undo and not merely that nothing was written.
  Status outcome = db.Transaction([](DbSession& s) -> Status {
    if (auto r = s.Insert("fa_shop", {{"shop_name", std::string("a")}}); !r) return r.failure();
    auto bad = s.Exec("INSERT INTO no_such_table (x) VALUES (?)", {int64_t{1}});
    if (!bad) return bad.failure();
    return {};
  });
  EXPECT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().find("no_such_table"), std::string::npos) << outcome.error();
  auto count = db.Query("SELECT COUNT(*) AS n FROM fa_shop");
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(count->front().Int("n"), 0);
}

TEST_F(DbTest, SuccessfulTransactionCommits) {
  ASSERT_TRUE(db.Exec("DELETE FROM fa_shop").ok());
  Status outcome = db.Transaction([](DbSession& s) -> Status {
    for (const char* name : {"a", "b"})
      if (auto r = s.Insert("fa_shop", {{"shop_name", std::string(name)}}); !r) return r.failure();
    return {};
  });
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  auto count = db.Query("SELECT COUNT(*) AS n FROM fa_shop");
  EXPECT_EQ(count->front().Int("n"), 2);
}

TEST_F(DbTest, ColumnNamesFromCodeAreCheckedAndWrongParameterCountIsAnError) {
  // A column name becomes part of the SQL text and cannot be bound, so one holding a backtick is
  // refused. The query after it has one placeholder and no value for it.
  EXPECT_FALSE(db.Insert("fa_shop", {{"shop_name`=1; --", std::string("x")}}).ok());
  EXPECT_FALSE(db.Query("SELECT * FROM fa_shop WHERE id = ?", {}).ok());
}

TEST_F(DbTest, InsertManyWritesEveryRowAcrossStatements) {
  ASSERT_TRUE(db.Exec("DELETE FROM fa_shop").ok());
  std::vector<Fields> rows;
  for (int i = 0; i < 23; ++i) rows.push_back({{"shop_name", "店" + std::to_string(i)}, {"shop_type", int64_t{i}}});
  // Transaction returns only a Status, so the insert's result is carried out through this captured
  // variable. It starts as an error, so it cannot pass for a success if the callback never runs.
  Result<ExecResult> inserted = Error{"not run"};
  ASSERT_TRUE(db.Transaction([&](DbSession& s) -> Status {
                  // 23 rows at 10 to a statement go out as 10, 10 and 3, which makes the last
                  // statement's text differ from the others.
                  inserted = s.InsertMany("fa_shop", rows, 10);
                  return inserted ? Status{} : inserted.failure();
                }).ok());
  EXPECT_EQ(inserted->affected_rows, 23u);
  auto stored = db.Query("SELECT id, shop_name, shop_type FROM fa_shop ORDER BY id");
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored->size(), 23u);
  // The id reported is that of the first row of the first statement, not of the last statement
  // run.
  EXPECT_EQ(stored->front().Int("id"), static_cast<int64_t>(inserted->insert_id));
  EXPECT_EQ(stored->front().Text("shop_name"), "店0");
  EXPECT_EQ(stored->back().Int("shop_type"), 22);
}

// Long statements of a run's size stay prepared and larger ones are prepared each time: either way
// every run of the same text writes its own rows, and a failed run leaves the next one working.
TEST_F(DbTest, RepeatedLongInsertsWriteTheirOwnRows) {
  const struct {
    const char* name;
    // 300 rows make 600 parameters and 4100 make 8200, one case for each way of preparing.
    size_t rows;  // two parameters each
  } cases[] = {{"kept", 300}, {"prepared each time", 4100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db.Exec("DELETE FROM fa_shop").ok());
    for (int round = 0; round < 3; ++round) {
      std::vector<Fields> rows;
      for (size_t i = 0; i < c.rows; ++i)
        rows.push_back({{"shop_name", "店" + std::to_string(round)}, {"shop_type", static_cast<int64_t>(i)}});
      // The middle round fails on its last row: a name longer than the column.
      if (round == 1) rows.back().front().second = std::string(300, 'x');
      Status written = db.Transaction([&](DbSession& s) -> Status {
        // Passing rows.size() as the limit puts a round into a single statement, so all three
        // rounds send the same text and the last one follows a failure of that very statement.
        if (auto r = s.InsertMany("fa_shop", rows, rows.size()); !r) return r.failure();
        return {};
      });
      EXPECT_EQ(written.ok(), round != 1) << round;
    }
    // Only the last row of round 1 is bad, yet none of its "店1" rows may remain.
    for (const auto& [name, expected] : {std::pair{"店0", c.rows}, {"店1", size_t{0}}, {"店2", c.rows}}) {
      auto counted =
          db.Query("SELECT COUNT(*) AS n, COALESCE(MAX(shop_type), -1) AS top FROM fa_shop WHERE shop_name = ?",
                   {std::string(name)});
      ASSERT_TRUE(counted.ok()) << counted.error();
      EXPECT_EQ(counted->front().Int("n"), static_cast<int64_t>(expected)) << name;
      // shop_type counts up from 0, so 300 rows end at 299. With no rows MAX is NULL and COALESCE
      // makes it -1, which is again the expected count less one.
      EXPECT_EQ(counted->front().Int("top"), static_cast<int64_t>(expected) - 1) << name;
    }
  }
}

TEST_F(DbTest, InsertManyRefusesRowsThatNameOtherColumns) {
  ASSERT_TRUE(db.Exec("DELETE FROM fa_shop").ok());
  // Both rows name the same two columns but in a different order. Matched by position, the second
  // row's values would land in each other's columns, so order counts as a difference.
  const std::vector<Fields> rows = {{{"shop_name", std::string("a")}, {"shop_type", int64_t{1}}},
                                    {{"shop_type", int64_t{2}}, {"shop_name", std::string("b")}}};
  Status outcome = db.Transaction([&](DbSession& s) -> Status {
    if (auto r = s.InsertMany("fa_shop", rows); !r) return r.failure();
    return {};
  });
  EXPECT_FALSE(outcome.ok());
  EXPECT_EQ(db.Query("SELECT COUNT(*) AS n FROM fa_shop")->front().Int("n"), 0);
}

TEST_F(DbTest, ExceptionInsideATransactionRollsBackAndFreesItsConnection) {
  ASSERT_TRUE(db.Exec("DELETE FROM fa_shop").ok());
  auto shop = db.Insert("fa_shop", {{"shop_name", std::string("锁")}, {"shop_type", int64_t{1}}});
  ASSERT_TRUE(shop.ok()) << shop.error();
  const int64_t id = static_cast<int64_t>(shop->insert_id);
  // More throws than the pool has connections: a leaked one (with its row lock) would show.
  for (int i = 0; i < 20; ++i) {
    // The update takes a lock on the row before the throw, so a transaction left open would block
    // the next pass on the same row.
    Status outcome = db.Transaction([&](DbSession& s) -> Status {
      if (auto r = s.Exec("UPDATE fa_shop SET shop_type = shop_type + 1 WHERE id = ?", {id}); !r) return r.failure();
      if (auto r = s.Insert("fa_shop", {{"shop_name", std::string("半截")}}); !r) return r.failure();
      throw std::runtime_error("encoder refused the text");
    });
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "数据库操作异常: encoder refused the text");
  }
  Status normal = db.Transaction([&](DbSession& s) -> Status {
    auto r = s.Exec("UPDATE fa_shop SET shop_name = ? WHERE id = ?", {std::string("提交"), id});
    return r ? Status{} : r.failure();
  });
  ASSERT_TRUE(normal.ok()) << normal.error();
  auto rows = db.Query("SELECT shop_name, shop_type FROM fa_shop");
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u) << "a thrown-out transaction left rows behind";
  EXPECT_EQ(rows->front().Text("shop_name"), "提交");
  // Still 1 after 20 increments, since each was rolled back.
  EXPECT_EQ(rows->front().Int("shop_type"), 1);
}

// The local socket is taken when it is there; without one the pool keeps to TCP.
TEST(DbConnectionTest, PrefersTheLocalSocketAndFallsBackToTcp) {
  const DbOptions tcp = quvix::testing::TestDbOptions();
  const std::string local = LocalServerSocket("mysql", tcp.host, tcp.port);
  // With no socket configured the local one must be found, otherwise the "localhost" cases below
  // could not hold.
  ASSERT_EQ(PresentSocket(std::nullopt, "mysql", tcp.host, tcp.port), local) << "the test MariaDB has no local socket";
  const std::string stale = local + "-stale";
  ASSERT_TRUE(quvix::testing::MakeStaleSocket(stale));
  const struct {
    std::optional<std::string> socket;
    std::string seen_from;
  } cases[] = {{std::nullopt, "localhost"},
               {local, "localhost"},
               {"", "127.0.0.1"},
               {local + "-missing", "127.0.0.1"},
               {stale, "127.0.0.1"}};
  for (const auto& c : cases) {
    DbOptions options = tcp;
    options.socket = c.socket;
    DbPool db(options);
    auto rows = db.Query("SELECT USER() AS u");
    ASSERT_TRUE(rows.ok()) << c.socket.value_or("(unset)") << ": " << rows.error();
    // USER() names the host the server saw the client come from: "localhost" over a socket, the
    // address over TCP. That makes the route taken visible from a query.
    EXPECT_EQ(rows->front().Text("u"), tcp.user + "@" + c.seen_from) << c.socket.value_or("(unset)");
  }
  std::remove(stale.c_str());
}

}  // namespace
}  // namespace quvix::platform
