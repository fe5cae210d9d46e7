/*
 * Drives the seller's commands for products that did not get published: listing them, exporting
 * them to a sheet, sending them again, deleting them and clearing the shop. Tests either insert
 * bare task rows with AddTask, or run a real batch through FailedBatch when image rows and upload
 * tasks matter. Commands go through Call, and results are then read from the answer, the database,
 * the key-value store, the upload queue or the exported sheet. Exports are written to the
 * process's working directory, so each test runs inside its own folder and treats the files there
 * as its exports.
 */
#include <unistd.h>

#include <chrono>
#include <set>

#include "command/clock.h"
#include "command/redis_keys.h"
#include "integration/batch_fixture.h"
#include "models/local_upload.h"
#include "models/payloads.h"
#include "platform/queue/inspector.h"
#include "platform/xlsx_reader.h"
#include "store/product_store.h"
#include "tasks/enqueue_options.h"
#include "tools/failed_tasks.h"

namespace quvix::testing {
namespace {

using platform::queue::Inspector;
using platform::queue::TaskInfo;
using platform::queue::TaskState;

class FailedTasksTest : public BatchTest {
 protected:
  // Exports land in the working folder: use a folder of our own.
  void SetUp() override {
    BatchTest::SetUp();
    // The working directory belongs to the whole process, so the old one is remembered here and
    // put back in TearDown. Without that, later tests in the same program would start inside this
    // test's folder.
    old_cwd_ = fs::current_path();
    fs::create_directories(folder_.path() / "cwd");
    fs::current_path(folder_.path() / "cwd");
  }
  void TearDown() override {
    // Leave the folder before the base class tears down, so that the process no longer stands in
    // it.
    fs::current_path(old_cwd_);
    BatchTest::TearDown();
  }

  // Inserts a task row without any images behind it, enough for lists, exports and deletes but not
  // for republishing. The titles derive from the model: "A1" gives "A1 标题" and "A1 title". A
  // failed insert is recorded as a test failure and returns 0.
  int64_t AddTask(int64_t shop_id, const std::string& model, int status, const std::string& quote = kQuote,
                  int64_t create_time = 1765800000) {
    auto inserted = db_.Insert("fa_producttask", {{"shop_id", shop_id},
                                                  {"quote_id", quote},
                                                  {"newxinghao", model},
                                                  {"goods_title", model + " 标题"},
                                                  {"english_title", model + " title"},
                                                  {"status", int64_t{status}},
                                                  {"create_time", create_time}});
    EXPECT_TRUE(inserted.ok());
    return inserted.ok() ? static_cast<int64_t>(inserted->insert_id) : 0;
  }

  // Everything in the working folder counts as an export, and directory order is unspecified.
  // Tests therefore check that there is exactly one file before they use the first, and remove it
  // before exporting again.
  std::vector<fs::path> Exports() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::current_path())) files.push_back(entry.path());
    return files;
  }

  // A sheet that cannot be opened or read records a failure and gives no rows, so a caller that
  // indexes the result must check its size first.
  platform::SheetRows ReadExport(const fs::path& path) {
    auto reader = platform::XlsxReader::Open(path);
    EXPECT_TRUE(reader.ok()) << path;
    if (!reader) return {};
    auto rows = reader->ReadFirstSheet();
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? *rows : platform::SheetRows{};
  }

  // A committed batch whose products are then marked as failed (2).
  void FailedBatch(const std::vector<ModelPhotos>& models) {
    // A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_EQ(Call("PublicProduct", SimpleBatch(models))["status"], 1);
    // There is no WHERE: every product row is marked, so call this before giving single rows
    // another status.
    ASSERT_TRUE(db_.Exec("UPDATE fa_producttask SET status = 2").ok());
    // The batch queued its own uploads. Pending and scheduled ones are both dropped, so that
    // whatever a test later finds in the queue was put there by the republish.
    ASSERT_TRUE(Inspector(kv_).DeleteAllTasks("upload_image", TaskState::Pending).ok());
    ASSERT_TRUE(Inspector(kv_).DeleteAllTasks("upload_image", TaskState::Scheduled).ok());
    // The upload ids noted for the batch go too; otherwise the later check of this hash could be
    // met by entries left from the first publish.
    ASSERT_TRUE(kv_.Del(command::ImgUploadUuidHash(command::LocalDateKey(), kShop)).ok());
  }

  // Joins with a comma and a space, so {7, 9} becomes "7, 9" and an empty list becomes "". The
  // commands thus also have to cope with spaces between ids.
  static std::string IdsText(const std::vector<int64_t>& ids) {
    std::string text;
    for (int64_t id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
    return text;
  }

  fs::path old_cwd_;
};

TEST_F(FailedTasksTest, ListFilters) {
  std::map<int, int64_t> id;  // status → task id
  // One task per status, with model "M10" for status 10 and so on. Statuses 1 and 11 are there to
  // prove that finished products stay off every list.
  for (int status : {0, 1, 2, 10, 11, 12}) id[status] = AddTask(kShop, "M" + std::to_string(status), status);
  const int64_t other_quote = AddTask(kShop, "Q", 2, "Q-OTHER");
  AddTask(777, "X", 0);  // another shop's task never shows
  // Position 1 selects statuses 0 and 2, position 2 the draft statuses 10 and 12. Within a
  // position, state 1 keeps the waiting task, 3 the failed one and 0 both. With position "0" or an
  // unreadable one such as "x" both groups show, and the "x" row proves that the state is then
  // ignored, since waiting tasks appear although it asks for 3.
  const struct {
    const char* position;
    const char* state;
    const char* quote;
    std::vector<int64_t> ids;  // newest first
  } cases[] = {
      {"1", "0", "", {other_quote, id[2], id[0]}},
      {"1", "1", "", {id[0]}},
      {"1", "3", "", {other_quote, id[2]}},
      {"2", "0", "", {id[12], id[10]}},
      {"2", "1", "", {id[10]}},
      {"2", "3", "", {id[12]}},
      {"0", "0", "", {other_quote, id[12], id[10], id[2], id[0]}},
      {"x", "3", "", {other_quote, id[12], id[10], id[2], id[0]}},
      {"1", "0", kQuote, {id[2], id[0]}},
      {"1", "3", "Q-OTHER", {other_quote}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.position) + "/" + c.state + "/" + c.quote);
    auto answer = Call("FetchList_error_order_localup",
                       {{"order_position1", c.position}, {"order_status1", c.state}, {"quote_id", c.quote}});
    ASSERT_EQ(answer["status"], 1);
    EXPECT_EQ(answer["message"], "操作成功");
    EXPECT_EQ(answer["total"], c.ids.size());
    std::vector<int64_t> got;
    for (const auto& item : answer["data"]) got.push_back(item["id"]);
    EXPECT_EQ(got, c.ids);
  }
  // The five tasks, newest first, are other quote, 12, 10, 2, 0. Page two of size two therefore
  // holds 10 and 2, while total still counts all five.
  auto page =
      Call("FetchList_error_order_localup", {{"order_position1", "0"}, {"currentPage", "2"}, {"pageSize", "2"}});
  EXPECT_EQ(page["total"], 5);
  ASSERT_EQ(page["data"].size(), 2u);
  EXPECT_EQ(page["data"][0]["id"], id[10]);
  EXPECT_EQ(page["data"][0]["newxinghao"], "M10");
  EXPECT_EQ(page["data"][0]["shop_id"], kShop);
  EXPECT_EQ(page["data"][0]["quote_id"], kQuote);

  // An empty result answers with status -1 but keeps the data array and the paging fields, with
  // page 1 and size 10 when none were sent. The whole object is compared, so an extra or missing
  // field fails too.
  auto empty = Call("FetchList_error_order_localup", {{"order_position1", "1"}, {"quote_id", "Q-NONE"}});
  EXPECT_EQ(empty, nlohmann::ordered_json::parse(
                       R"({"status":-1,"message":"操作失败2","data":[],"currentPage":1,"pageSize":10,"total":0})"));
}

TEST_F(FailedTasksTest, ExportKeepsTheNewestTaskOfEachModel) {
  AddTask(kShop, "A1", 2, kQuote, 1765800000);
  AddTask(kShop, "B2", 0, kQuote, 1765800100);
  const int64_t newer_a1 = AddTask(kShop, "A1", 2, kQuote, 1765800200);
  // Only the newer A1 gets this title, so the exported row shows which of the two was kept.
  ASSERT_TRUE(db_.Exec("UPDATE fa_producttask SET goods_title = '新标题' WHERE id = ?", {newer_a1}).ok());
  AddTask(kShop, "C3", 1);  // published: not exported
  AddTask(777, "D4", 2);    // another shop

  // The file name depends on the time of the export. Taking the clock first and allowing the next
  // second as well keeps the test steady when the second turns over during the call.
  const auto before = std::time(nullptr);
  auto answer = Call("Export_error_order", {{"ids", ""}});
  ASSERT_EQ(answer["message"], "操作成功");
  const auto files = Exports();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  const std::set<std::string> allowed = {tools::ExportFileName("标题_", before),
                                         tools::ExportFileName("标题_", before + 1)};
  EXPECT_TRUE(allowed.count(name)) << name;
  EXPECT_EQ(answer["file"], files[0].string());
  // B2 comes first because the A1 that was kept is the later task; the older A1 would have stood
  // above it.
  const platform::SheetRows expected = {
      {"B2", "B2 标题", "B2 title", command::LocalDateTime(1765800100)},
      {"A1", "新标题", "A1 title", command::LocalDateTime(1765800200)},
  };
  EXPECT_EQ(ReadExport(files[0]), expected);
  EXPECT_EQ(command::LocalDateTime(1765800100).size(), 19u);
}

// A refused product carries the ERP's reason on the list and in column E of the export; one never
// refused shows none and keeps the four columns of a title sheet.
TEST_F(FailedTasksTest, RefusalReasonOnTheListAndInTheExport) {
  const int64_t refused = AddTask(kShop, "R1", 2, kQuote, 1765800000);
  const int64_t waiting = AddTask(kShop, "W1", 0, kQuote, 1765800100);
  ASSERT_TRUE(store::NoteFailReason(db_, refused, "商品属性[材质]不能为空").ok());

  auto page = Call("FetchList_error_order_localup", {{"order_position1", "1"}});
  ASSERT_EQ(page["data"].size(), 2u);
  // Keyed by task id, so this check does not depend on the order of the list.
  std::map<int64_t, std::string> reasons;
  for (const auto& item : page["data"]) reasons[item["id"]] = item["fail_reason"];
  EXPECT_EQ(reasons, (std::map<int64_t, std::string>{{refused, "商品属性[材质]不能为空"}, {waiting, ""}}));

  ASSERT_EQ(Call("Export_error_order", {{"ids", ""}})["message"], "操作成功");
  ASSERT_EQ(Exports().size(), 1u);
  // The second row has four cells, not five with an empty last one; the comparison of rows would
  // notice the difference.
  const platform::SheetRows expected = {
      {"R1", "R1 标题", "R1 title", command::LocalDateTime(1765800000), "商品属性[材质]不能为空"},
      {"W1", "W1 标题", "W1 title", command::LocalDateTime(1765800100)},
  };
  EXPECT_EQ(ReadExport(Exports()[0]), expected);
}

TEST_F(FailedTasksTest, ExportsOfChosenAndOfAllUnpublished) {
  const int64_t a1 = AddTask(kShop, "A1", 1);
  const int64_t b2 = AddTask(kShop, "B2", 12);
  AddTask(kShop, "C3", 0);
  // The ids are given newest first and end in stray commas, yet the sheet comes out in ascending
  // order and the empty pieces are ignored. Their statuses are 1 and 12: a task chosen by id is
  // exported even when it is published.
  ASSERT_EQ(Call("Export_error_order", {{"ids", IdsText({b2, a1}) + ",,"}})["message"], "操作成功");
  ASSERT_EQ(Exports().size(), 1u);
  const auto chosen = ReadExport(Exports()[0]);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0][0], "A1");
  EXPECT_EQ(chosen[1][0], "B2");
  // The next export must be the only file in the folder again.
  fs::remove(Exports()[0]);

  ASSERT_EQ(Call("ExportFaildTask")["message"], "操作成功");
  ASSERT_EQ(Exports().size(), 1u);
  EXPECT_TRUE(Exports()[0].filename().string().starts_with("未上架_"));
  const auto failed = ReadExport(Exports()[0]);
  ASSERT_EQ(failed.size(), 1u);
  // Of the statuses 1, 12 and 0, only the last is exported here, so a failed draft is not part of
  // this sheet.
  EXPECT_EQ(failed[0][0], "C3");
}

TEST_F(FailedTasksTest, ExportRefusals) {
  EXPECT_EQ(Call("ExportFaildTask")["message"], "没有要导出的数据");
  EXPECT_EQ(Call("Export_error_order", {{"ids", "999999"}})["message"], "没有要导出的数据");
  // The shop is switched off before a failed task is added. With data present, the refusals that
  // follow can only come from the missing shop.
  command::TheActiveShop().Set(0, "");
  AddTask(kShop, "A1", 2);
  EXPECT_EQ(Call("Export_error_order", {{"ids", ""}})["message"], "必须开启一个店铺");
  EXPECT_EQ(Call("ExportFaildTask")["message"], "必须开启一个店铺");
  EXPECT_TRUE(Exports().empty());
}

// Speeds 5 and 0 both give a spacing of 13 seconds while 20 is used as it is, so small values are
// raised to 13. Products are spaced by their place in the request, and photos of one product share
// the same delay.
TEST_F(FailedTasksTest, RepublishSpacesTasksByPublishSpeed) {
  const struct {
    int speed;
    int64_t unit;
  } cases[] = {{5, 13}, {0, 13}, {20, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    // The cases share one test, so each pass starts from empty data. The image tables are cleared
    // separately so that only this pass's photos remain.
    ResetData();
    for (const char* table : {"fa_imagegroup", "fa_imagetask"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    ActivateShop(kShop);
    models::CommonIni settings;
    settings.publish_speed = c.speed;
    SaveSettings(settings);
    FailedBatch({{"A1", NumberedPhotos("A1", 2)}, {"B2", NumberedPhotos("B2", 1)}});
    // B2 becomes a failed draft, so one request covers both kinds. Each has to return to its own
    // waiting status, checked below.
    ASSERT_TRUE(db_.Exec("UPDATE fa_producttask SET status = 12 WHERE newxinghao = 'B2'").ok());
    std::vector<int64_t> ids;
    for (const auto& row : Select("SELECT id FROM fa_producttask ORDER BY id")) ids.push_back(row.Int("id"));
    // Taken before the call, so the time the call itself needs can only lengthen the measured
    // delays, which is why the upper tolerance is the wider one.
    const int64_t before_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();

    // A listing whose outcome was unknown: the seller's choice to send it again lifts the mark.
    ASSERT_TRUE(kv_.SetNxEx(command::PublishSending(ids[0]), "1", 86400).ok());

    auto answer = Call("Public_error_data_localup", {{"ids", IdsText(ids)}});
    ASSERT_EQ(answer["status"], 1);
    // The answer counts products, two here, while the queue receives one task per photo, three
    // here.
    EXPECT_EQ(answer["message"], "操作成功,投递任务数量：2");
    EXPECT_EQ(kv_.Command({"EXISTS", command::PublishSending(ids[0])})->integer, 0);
    EXPECT_EQ(Count("SELECT status AS n FROM fa_producttask WHERE id = ?", {ids[0]}), models::kProductWaiting);
    EXPECT_EQ(Count("SELECT status AS n FROM fa_producttask WHERE id = ?", {ids[1]}), models::kProductDraftWaiting);
    EXPECT_GT(Count("SELECT update_time AS n FROM fa_producttask WHERE id = ?", {ids[0]}), 0);

    const std::string date = command::LocalDateKey();
    const std::vector<TaskInfo> tasks = QueuedUploads();
    ASSERT_EQ(tasks.size(), 3u);
    for (const TaskInfo& task : tasks) {
      auto payload = models::DecodeUploadImgPayload(task.payload);
      ASSERT_TRUE(payload.ok());
      auto image = db_.Query("SELECT * FROM fa_imagetask WHERE id = ?", {payload->id});
      ASSERT_EQ(image->size(), 1u);
      const auto row = models::ImageTaskFromRow(image->front());
      // The payload is compared with the stored image row, since a republish has no upload form to
      // take these values from and must rebuild them.
      EXPECT_EQ(payload->source_name, row.xinghaostr + "/" + row.localpath);
      EXPECT_EQ(payload->parent_path, row.parent_path);
      EXPECT_EQ(payload->group_id, row.group_id);
      EXPECT_EQ(payload->group_index, row.xinghaostr == "A1" ? 0 : 1);
      EXPECT_EQ(payload->batch_date, date);
      EXPECT_EQ(task.retry_limit, tasks::kUploadRetries);
      // The hash maps an image id to the guid of its current upload, and the queued payload must
      // carry that same guid.
      EXPECT_EQ(*kv_.HGet(command::ImgUploadUuidHash(date, kShop), std::to_string(payload->id)), payload->guid);
      // The group's counter has to start again from zero.
      EXPECT_EQ(*kv_.HGet(command::UploadGoodsHash(date, kShop), std::to_string(row.group_id)), "0");
      // A pending task is ready at once and counts as no delay; only a scheduled one has a time to
      // measure.
      const int64_t delay_ms = task.state == TaskState::Pending ? 0 : task.next_process_ms - before_ms;
      // At speed 5 product B2 has index 1, so 1 * 13 * 1000 = 13000 ms is expected and 12000 to
      // 16000 is accepted. A1 has index 0 and is due immediately.
      const int64_t expected_ms = payload->group_index * c.unit * 1000;
      EXPECT_GE(delay_ms, expected_ms - 1000);
      EXPECT_LE(delay_ms, expected_ms + 3000);
    }
    auto ttl = kv_.Command({"TTL", command::ImgUploadUuidHash(date, kShop)});
    EXPECT_GT(ttl->integer, 86000);
  }
}

TEST_F(FailedTasksTest, RepublishRefusals) {
  FailedBatch({{"A1", NumberedPhotos("A1", 1)}});
  // The task exists but is already published, which gives a different message from the ids below
  // that match no task or contain no number.
  ASSERT_TRUE(db_.Exec("UPDATE fa_producttask SET status = 1").ok());
  const std::string ids = std::to_string(Count("SELECT MAX(id) AS n FROM fa_producttask"));
  EXPECT_EQ(Call("Public_error_data_localup", {{"ids", ids}})["message"],
            "当前选择的数据列表里 没有有效任务,请手动刷新当前页面");
  EXPECT_EQ(Call("Public_error_data_localup", {{"ids", "999999"}})["message"], "操作有误：没有要操作的商品");
  EXPECT_EQ(Call("Public_error_data_localup", {{"ids", " , "}})["message"], "操作有误：没有要操作的商品");
  // Meaningful because FailedBatch emptied the queue: a refused request must leave nothing in it,
  // and the product's status stays as it was.
  EXPECT_TRUE(QueuedUploads().empty());
  EXPECT_EQ(Count("SELECT status AS n FROM fa_producttask"), models::kProductPublished);
}

TEST_F(FailedTasksTest, DeleteAndClear) {
  const int64_t mine = AddTask(kShop, "A1", 2);
  const int64_t theirs = AddTask(777, "B2", 2);
  const int64_t kept = AddTask(kShop, "C3", 0);
  EXPECT_EQ(Call("DeleteList_product_localup", {{"ids", IdsText({mine, theirs})}})["message"], "操作成功");
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_producttask"), 1);
  EXPECT_EQ(Count("SELECT id AS n FROM fa_producttask"), kept);

  // A real batch fills all three tables for the active shop, and one bare row per table is added
  // for shop 777. The clear must remove the first and leave the second.
  ASSERT_EQ(Call("PublicProduct", SimpleBatch({{"A1", NumberedPhotos("A1", 2)}}))["status"], 1);
  for (const char* table : {"fa_imagegroup", "fa_imagetask", "fa_producttask"})
    ASSERT_TRUE(db_.Insert(table, {{"shop_id", int64_t{777}}}).ok());
  EXPECT_EQ(Call("ClearLocal")["message"], "操作成功");
  for (const char* table : {"fa_imagegroup", "fa_imagetask", "fa_producttask"}) {
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) AS n FROM ") + table + " WHERE shop_id = 501"), 0) << table;
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) AS n FROM ") + table + " WHERE shop_id = 777"), 1) << table;
  }
  // No shop is marked as in use any more, so both commands must refuse before they touch any rows.
  ASSERT_TRUE(db_.Exec("UPDATE fa_shop SET isnowused = 0").ok());
  EXPECT_EQ(Call("ClearLocal")["message"], "请启用要操作的店铺");
  EXPECT_EQ(Call("DeleteList_product_localup", {{"ids", "1"}})["message"], "请启用要操作的店铺");
}

}  // namespace
}  // namespace quvix::testing
