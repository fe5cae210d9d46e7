// A run's outcome lands only while the run still holds the order: a late or second finish changes
// nothing, so an interrupted or re-run order never gets an old answer written over it.
#include <gtest/gtest.h>

#include "integration/test_env.h"
#include "models/ai_records.h"
#include "models/lifecycle.h"
#include "platform/db.h"
#include "store/ai_order_store.h"

namespace quvix::store {
namespace {

using models::AiOrderKind;

class AiOrderStoreTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no case runs against rows left
  // over from an earlier test.
  void SetUp() override {
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_title_order").ok());
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_image_ai_order").ok());
  }

  int64_t AddOrder(AiOrderKind kind, int status) {
    // Both title columns start as "before", so a finish that should change nothing can be told
    // from one that wrote to the row.
    auto inserted = db_.Insert(
        kind == AiOrderKind::Title ? "fa_title_order" : "fa_image_ai_order",
        {{"status", int64_t{status}}, {"title_cn", std::string("before")}, {"title_cn_end", std::string("before")}});
    // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
    // method that returns an id.
    EXPECT_TRUE(inserted.ok()) << inserted.error();
    return inserted ? static_cast<int64_t>(inserted->insert_id) : 0;
  }

  platform::Row Read(AiOrderKind kind, int64_t id) {
    auto rows = db_.Query(std::string("SELECT * FROM ") +
                              (kind == AiOrderKind::Title ? "fa_title_order" : "fa_image_ai_order") + " WHERE id = ?",
                          {id});
    EXPECT_TRUE(rows.ok() && rows->size() == 1);
    return rows->front();
  }

  platform::DbPool db_{quvix::testing::TestDbOptions()};
};

TEST_F(AiOrderStoreTest, FinishLandsOnlyWhileTheRunHoldsTheOrder) {
  models::AiOrderOutcome picture;
  picture.saved_picture = "/p/ai_images/A1_1.png";
  picture.task_id = "req-1";
  picture.query_num = 2;
  struct Case {
    const char* name;
    AiOrderKind kind;
    int status_now;
    int finish_to;
    models::AiOrderOutcome outcome;
    bool won;
  };
  // Each kind gets one order still in its running status and one that has moved on, so a win and a
  // loss are checked for both tables.
  const Case cases[] = {
      {"title still running", AiOrderKind::Title, models::kTitleOrderRunning, models::kAiOrderDone,
       models::UnfinishedOutcome(""), true},
      {"title already interrupted", AiOrderKind::Title, models::kAiOrderInterrupted, models::kAiOrderDone,
       models::UnfinishedOutcome(""), false},
      {"image still running", AiOrderKind::Image, models::kImageOrderRunning, models::kAiOrderDone, picture, true},
      {"image re-run to waiting", AiOrderKind::Image, models::kAiOrderWaiting, models::kAiOrderDone, picture, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t id = AddOrder(c.kind, c.status_now);
    // The braces hold the status the row must still have and the status it moves to. A lost race
    // is an ok result holding false, not an error.
    auto won = FinishAiOrder(db_, c.kind, id, {models::AiOrderRunning(c.kind), c.finish_to}, c.outcome, 1700000000);
    ASSERT_TRUE(won.ok()) << won.error();
    EXPECT_EQ(*won, c.won);
    const platform::Row row = Read(c.kind, id);
    EXPECT_EQ(row.Int("status"), c.won ? c.finish_to : c.status_now);
    EXPECT_EQ(row.Text("title_cn_end"), c.won ? c.outcome.result_cn : "before");
    // The source title is replaced only when the outcome carries a saved picture, so a title order
    // that wins still reads "before" here.
    EXPECT_EQ(row.Text("title_cn"), c.won && c.outcome.saved_picture ? *c.outcome.saved_picture : "before");
    if (c.kind == AiOrderKind::Image) {
      // AddOrder sets neither column, so a lost finish leaves the defaults, "" and 0.
      EXPECT_EQ(row.Text("task_id"), c.won ? "req-1" : "");
      EXPECT_EQ(row.Int("query_num"), c.won ? 2 : 0);
    }
  }
}

}  // namespace
}  // namespace quvix::store
