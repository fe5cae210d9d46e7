// The batch's stores against the real MariaDB: the intake's write is whole or nothing, the failed
// list shows every product not published (on its way and of unknown outcome too), and each move of
// a product is won by one caller only.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "integration/test_env.h"
#include "models/lifecycle.h"
#include "store/batch_store.h"
#include "store/product_store.h"

namespace quvix::testing {
namespace {

constexpr int64_t kShop = 4401;
constexpr const char* kQuote = "Q-STORE";

class BatchStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetData(); }

  void ResetData() {
    for (const char* table : {"fa_imagegroup", "fa_producttask", "fa_imagetask"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
  }

  int64_t Count(const std::string& sql) {
    auto rows = db_.Query(sql);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() && !rows->empty() ? rows->front().Int("n") : -1;
  }

  static models::NewBatch Batch(const std::vector<std::pair<std::string, int>>& models) {
    models::NewBatch batch{kShop, kQuote, "1#2", models::kProductWaiting, "/photos/", 1765800000, {}};
    int place = 0;
    for (const auto& [model, photos] : models) {
      models::NewBatchGroup group{model, ++place, model + " 标题", "", "", "{}", "2#1", {}, 0};
      for (int i = 1; i <= photos; ++i)
        group.photos.push_back({model + "-" + std::to_string(i) + ".jpg", model + "-" + std::to_string(i) + ".jpg", 0});
      batch.groups.push_back(std::move(group));
    }
    return batch;
  }

  int64_t AddProduct(int status, int64_t update_time = 0) {
    auto added = db_.Insert("fa_producttask", {{"shop_id", kShop},
                                               {"quote_id", std::string(kQuote)},
                                               {"newxinghao", "M" + std::to_string(status)},
                                               {"status", int64_t{status}},
                                               {"update_time", update_time}});
    EXPECT_TRUE(added.ok());
    return added.ok() ? static_cast<int64_t>(added->insert_id) : 0;
  }

  platform::DbPool db_{TestDbOptions()};
};

// Ids counted on from each insert's first, and ids read back, name the same rows.
TEST_F(BatchStoreTest, ABatchIsWrittenInRunsWithEveryIdKnown) {
  for (const store::BatchIds ids : {store::BatchIds::Asked, store::BatchIds::ReadBack}) {
    SCOPED_TRACE(ids == store::BatchIds::Asked ? "asked" : "read back");
    ResetData();
    models::NewBatch batch = Batch({{"A1", 3}, {"B2", 1}, {"C3", 2}});
    ASSERT_TRUE(store::WriteNewBatch(db_, batch, 2, ids).ok());

    std::set<int64_t> photo_ids;
    for (const auto& group : batch.groups) {
      auto rows = db_.Query("SELECT xinghaostr, lunbo_num FROM fa_imagegroup WHERE id = ?", {group.id});
      ASSERT_TRUE(rows.ok() && rows->size() == 1u) << group.model;
      EXPECT_EQ(rows->front().Text("xinghaostr"), group.model);
      EXPECT_EQ(rows->front().Int("lunbo_num"), static_cast<int64_t>(group.photos.size()));
      for (size_t i = 0; i < group.photos.size(); ++i) {
        auto photo = db_.Query("SELECT group_id, paixu, localpath, parent_path FROM fa_imagetask WHERE id = ?",
                               {group.photos[i].id});
        ASSERT_TRUE(photo.ok() && photo->size() == 1u) << group.photos[i].source_name;
        EXPECT_EQ(photo->front().Int("group_id"), group.id);
        EXPECT_EQ(photo->front().Int("paixu"), static_cast<int64_t>(i + 1));
        EXPECT_EQ(photo->front().Text("localpath"), group.photos[i].source_name);
        EXPECT_EQ(photo->front().Text("parent_path"), "/photos/");
        photo_ids.insert(group.photos[i].id);
      }
    }
    EXPECT_EQ(photo_ids.size(), 6u);
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 0 AND lunbo_shunxu = '2#1'"), 3);
  }
}

// A failure in a later run takes back the runs already written: nothing of the batch is left.
TEST_F(BatchStoreTest, AFailingRunLeavesNothingOfTheBatch) {
  const struct {
    const char* name;
    store::BatchIds ids;
    std::function<void(models::NewBatch&)> spoil;
    std::string error_part;
  } cases[] = {
      {"a photo the database refuses", store::BatchIds::Asked,
       [](models::NewBatch& batch) { batch.groups.back().photos.front().source_name = std::string(700, 'x'); },
       "localpath"},
      // Read back, the second run's rows cannot be told apart.
      {"a model twice", store::BatchIds::ReadBack,
       [](models::NewBatch& batch) { batch.groups.back().model = batch.groups[1].model; }, "A1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetData();
    models::NewBatch batch = Batch({{"B2", 2}, {"A1", 1}, {"C3", 1}});
    c.spoil(batch);
    Status written = store::WriteNewBatch(db_, batch, 2, c.ids);
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().find(c.error_part), std::string::npos) << written.error();
    for (const char* table : {"fa_imagegroup", "fa_producttask", "fa_imagetask"})
      EXPECT_EQ(Count(std::string("SELECT COUNT(*) AS n FROM ") + table), 0) << table;
  }
}

// Every status not published shows, each in its own tab: on its way (4, 14) and of unknown
// outcome (5, 15) too, so a seller can find a product to check.
TEST_F(BatchStoreTest, TheFailedListShowsEveryProductNotPublished) {
  std::map<int, int64_t> id;
  for (int status : {0, 1, 2, 4, 5, 10, 11, 12, 14, 15}) id[status] = AddProduct(status);
  const struct {
    int64_t position, state;
    std::vector<int> statuses;
  } cases[] = {
      {1, 0, {0, 2, 4, 5}},
      {2, 0, {10, 12, 14, 15}},
      {0, 0, {0, 2, 4, 5, 10, 12, 14, 15}},
      {1, 5, {4}},
      {1, 6, {5}},
      {2, 5, {14}},
      {2, 6, {15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(c.state));
    const models::FailedListFilter filter{kShop, c.position, c.state, ""};
    auto rows = store::ListFailedProducts(db_, filter, 100, 0);
    ASSERT_TRUE(rows.ok()) << rows.error();
    std::set<int64_t> got, want;
    for (const auto& row : *rows) got.insert(row.id);
    for (int status : c.statuses) want.insert(id[status]);
    EXPECT_EQ(got, want);
    auto count = store::CountFailedProducts(db_, filter);
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, static_cast<int64_t>(want.size()));
  }
}

// Two callers moving one product: exactly one wins, and a move that hands a product to the
// publisher keeps the time of its last verdict.
TEST_F(BatchStoreTest, EachMoveIsWonOnce) {
  const struct {
    const char* name;
    models::ProductMove move;
    store::StampTime stamp;
    bool keeps_time;
  } cases[] = {
      {"queued for publishing", models::QueueForPublish(false), store::StampTime::No, true},
      {"queued in draft mode", models::QueueForPublish(true), store::StampTime::No, true},
      {"claimed for sending", models::ClaimForSending(false), store::StampTime::Yes, false},
      {"claimed in draft mode", models::ClaimForSending(true), store::StampTime::Yes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t product = AddProduct(c.move.from, 1000);
    auto first = store::MoveProduct(db_, product, c.move, c.stamp);
    auto second = store::MoveProduct(db_, product, c.move, c.stamp);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_TRUE(*first);
    EXPECT_FALSE(*second);
    auto row = store::FindProduct(db_, product);
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ((*row)->status, c.move.to);
    EXPECT_EQ((*row)->update_time == 1000, c.keeps_time);
  }
}

}  // namespace
}  // namespace quvix::testing
