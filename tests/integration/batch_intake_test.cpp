/*
 * Drives batch submission against a real database and Redis: a folder of photos and a title sheet
 * go in, and the tests read back rows, queued uploads and stored values. Most submissions go
 * through Call("PublicProduct"), while the chunk tests call tools::PublicProduct directly because
 * they choose the chunk size. A typical test saves settings first, then builds the files and
 * arguments, submits, and checks the outcome. The id of an fa_imagetask row ties the parts
 * together: it is the id in the upload payload and the field of its token in the Redis hash.
 */
#include <chrono>
#include <functional>
#include <map>

#include "command/clock.h"
#include "command/redis_keys.h"
#include "integration/batch_fixture.h"
#include "models/local_upload.h"
#include "models/payloads.h"
#include "platform/queue/inspector.h"
#include "tasks/enqueue_options.h"

namespace quvix::testing {
namespace {

using platform::queue::TaskInfo;
using platform::queue::TaskState;

class BatchIntakeTest : public BatchTest {
 protected:
  // The table name is concatenated into the SQL, so pass only literals from the tests. It counts
  // the whole table, which makes an expected total depend on what earlier steps of the same test
  // left there.
  int64_t Rows(const char* table) { return Count(std::string("SELECT COUNT(*) AS n FROM ") + table); }

  // The key contains today's local date, so it is worked out anew at each use and a test that runs
  // across midnight would look under another hash than the one written.
  std::string TokenHash() { return command::ImgUploadUuidHash(command::LocalDateKey(), kShop); }

  // An answer without a message yields an empty string, so a comparison fails with readable output
  // instead of throwing.
  std::string Message(const nlohmann::ordered_json& answer) { return answer.value("message", ""); }

  // The row counts from 0 and includes empty rows: with A1, an empty row and a faulty B2, the
  // number reported is 2.
  static std::string RowMessage(int row) {
    return "请检查 excel 里的 【货号】【中文标题】【英文标题】 单元格是否有空内容,长度不能超过500字符,错误行数：" +
           std::to_string(row);
  }
};

// Each case starts from a good folder and a good sheet and spoils one thing, so the exact message
// shows which check refused it. A refusal must leave the three batch tables, the template table
// and the upload queue empty.
TEST_F(BatchIntakeTest, RefusedBatchesWriteNothing) {
  const fs::path good_photos = MakePhotoFolder(folder_.path() / "good", {{"A1", {"A1-1.jpg"}}});
  const fs::path good_sheet = WriteSheet(folder_.path() / "good.xlsx", {{"A1", "标题"}});
  // This folder holds a photo directly and no model sub-folder, which is a different refusal from
  // a path that does not exist.
  const fs::path no_sub = folder_.path() / "flat";
  fs::create_directories(no_sub);
  WritePhoto(no_sub / "A1-1.jpg");
  // One byte over the 500 limit.
  const std::string long_title(501, 'x');
  // With both flags on, the columns after the title are read: C is the category, D to G are
  // length, width, height and weight, and H is the supplier price. The cases with 1e30, 1e40, inf
  // and broken UTF-8 need this, as those cells would otherwise be ignored.
  const auto variants = [](auto&, models::CommonIni& s) {
    s.use_variant_size_replace = 1;
    s.use_variant_mb = 1;
  };
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> rows;  // empty: the good sheet
    std::vector<ModelPhotos> photos;             // empty: the good folder
    // May be null, meaning that only the files differ. Otherwise it edits the form, the settings
    // or both before they are used.
    std::function<void(platform::MethodArgs&, models::CommonIni&)> tweak;
    int status;
    std::string message;
  } cases[] = {
      {"photo folder missing",
       {},
       {},
       [](auto& a, auto&) { a["image_path"] = "/nonexistent/photos"; },
       -1,
       "待上传图片路径不存在/nonexistent/photos"},
      {"old sheet format",
       {},
       {},
       [](auto& a, auto&) { a["excel_path"] = "/nonexistent/titles.xls"; },
       -3,
       "不支持旧版 .xls 文件格式，请使用新版 .xlsx 格式。"},
      {"sheet missing",
       {},
       {},
       [](auto& a, auto&) { a["excel_path"] = "/nonexistent/titles.xlsx"; },
       -1,
       "标题文件路径不存在/nonexistent/titles.xlsx"},
      {"unknown quote", {}, {}, [](auto& a, auto&) { a["quote_id"] = "Q-404"; }, -1, "引用产品ID不存在：Q-404"},
      {"single SKC without a bar",
       {},
       {},
       [](auto&, auto& s) { s.use_single_skc = 1; },
       -1,
       "-启用单组skc 替换，轮播顺序必须包含|"},
      {"a row without title, after an empty row",
       {{"A1", "标题"}, {}, {"B2", ""}},
       {},
       nullptr,
       -1,
       "请检查 excel 里的 【货号】【中文标题】【英文标题】 单元格是否有空内容,长度不能超过500字符,错误行数：2"},
      {"english title required",
       {{"A1", "标题"}},
       {},
       [](auto&, auto& s) { s.english_title = 1; },
       -1,
       "请检查 excel 里的 【货号】【中文标题】【英文标题】 单元格是否有空内容,长度不能超过500字符,错误行数：0"},
      {"english title of 501 bytes",
       {{"A1", "标题", long_title}},
       {},
       [](auto&, auto& s) { s.english_title = 1; },
       -1,
       "请检查 excel 里的 【货号】【中文标题】【英文标题】 单元格是否有空内容,长度不能超过500字符,错误行数：0"},
      {"empty sheet", {{}}, {}, nullptr, -1, "excel 内容为空"},
      {"same model twice",
       {{"A1", "标题"}, {"B2", "标题"}, {"A1", "又一个"}},
       {},
       nullptr,
       -1,
       "excel 里的货号重复：A1，错误行数：0 和 2"},
      {"no sub-folder",
       {},
       {},
       [&](auto& a, auto&) { a["image_path"] = no_sub.string(); },
       -1,
       "读取图片文件夹目录出错,请检查图片目录"},
      {"no photos at all",
       {},
       {{"A1", {"A1-1.gif", "cover.jpg"}}},
       nullptr,
       -1,
       "解析本地图片目录出错5,请检查 1.图片路径; 2.图片后缀名必须为jpg或者png"},
      {"capital extension",
       {},
       {{"A1", {"A1-1.JPG", "A1-2.jpg"}}},
       nullptr,
       -1,
       "解析图片名称错误: 文件名 A1-1.JPG 不符合格式，并以 '_或-' 连接数字，后缀名必须为 jpg jpeg 或 png。"},
      {"no separator before the number",
       {},
       {{"A1", {"A11.jpg"}}},
       nullptr,
       -1,
       "解析图片名称错误: 文件名 A11.jpg 不符合格式，并以 '_或-' 连接数字，后缀名必须为 jpg jpeg 或 png。"},
      {"price far beyond any goods",
       {{"A1", "标题", "类目", "1", "1", "1", "1", "1e30"}},
       {},
       variants,
       -1,
       RowMessage(0)},
      {"size beyond a float", {{"A1", "标题", "类目", "1e40"}}, {}, variants, -1, RowMessage(0)},
      {"size that is no finite number", {{"A1", "标题", "类目", "1", "inf"}}, {}, variants, -1, RowMessage(0)},
      {"category that is not UTF-8", {{"A1", "标题", "类\xff目"}}, {}, variants, -1, RowMessage(0)},
      {"title cut inside a character",
       {{"A1", "标题"}, {"B2", std::string("标题").substr(0, 4)}},
       {},
       nullptr,
       -1,
       RowMessage(1)},
  };
  // Numbers the files of each case, so that a case cannot pick up the sheet or photos of an
  // earlier one.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No rows at all selects the good sheet, so the empty-sheet case has to supply one empty row,
    // written {{}}, to get a sheet of its own.
    const fs::path sheet =
        c.rows.empty() ? good_sheet : WriteSheet(folder_.path() / ("s" + std::to_string(n) + ".xlsx"), c.rows);
    const fs::path photos =
        c.photos.empty() ? good_photos : MakePhotoFolder(folder_.path() / ("p" + std::to_string(n)), c.photos);
    ++n;
    platform::MethodArgs args = BatchArgs(photos, sheet);
    models::CommonIni settings;
    settings.publish_speed = 6;
    // Must run before SaveSettings, otherwise the changes to the settings would not be stored when
    // the batch is submitted.
    if (c.tweak) c.tweak(args, settings);
    SaveSettings(settings);
    auto answer = Call("PublicProduct", args);
    EXPECT_EQ(answer["status"], c.status);
    EXPECT_EQ(Message(answer), c.message);
    // Nothing is cleared between cases, so a row left behind by one case also fails those after
    // it.
    for (const char* table : {"fa_imagegroup", "fa_producttask", "fa_imagetask", "fa_template_replace"})
      EXPECT_EQ(Rows(table), 0) << table;
    EXPECT_TRUE(QueuedUploads().empty());
  }
}

// A bad category is found in the sheet's second row, after a valid first one. Repeating the
// refusal more often than the pool has connections shows that each one gives its connection back.
TEST_F(BatchIntakeTest, BadTextIsRefusedWithoutHoldingAConnection) {
  models::CommonIni settings;
  settings.use_variant_size_replace = 1;
  settings.use_variant_mb = 1;
  SaveSettings(settings);
  const fs::path photos = MakePhotoFolder(folder_.path() / "bad", {{"A1", {"A1-1.jpg"}}, {"B2", {"B2-1.jpg"}}});
  // The bytes C0 AF are not valid UTF-8. The literal is split after them because a hex escape
  // swallows following hex digits, and b, a and d all are.
  const fs::path sheet = WriteSheet(folder_.path() / "bad.xlsx", {{"A1", "标题", "类目"},
                                                                  {"B2", "标题",
                                                                   "\xc0\xaf"
                                                                   "bad"}});
  // More than the pool's 16 connections: one kept by each refusal would stall every later call.
  for (int i = 0; i < 20; ++i) {
    auto answer = Call("PublicProduct", BatchArgs(photos, sheet));
    // Stops at the first wrong answer, since later submissions would only repeat the failure. B2
    // is the second row, hence index 1.
    ASSERT_EQ(Message(answer), RowMessage(1)) << "submission " << i;
  }
  for (const char* table : {"fa_imagegroup", "fa_producttask", "fa_imagetask"}) EXPECT_EQ(Rows(table), 0) << table;
  // A valid batch must still pass after the twenty refusals. Its two photos are the only image
  // rows expected, so the count also catches rows left by a refusal.
  auto good = Call("PublicProduct", SimpleBatch({{"C3", {"C3-1.jpg", "C3-2.jpg"}}}));
  ASSERT_EQ(Message(good), "数据提交成功") << good.dump();
  EXPECT_EQ(Rows("fa_imagetask"), 2);
}

// Statements typed into the SQL console can change the state of the session they run in. If a
// batch then ran on that same session, its rows could stay uncommitted, its writes be blocked by
// the table lock, its table names resolve in another schema or its double-quoted strings be read
// as identifiers.
TEST_F(BatchIntakeTest, ConsoleStatementsNeverReachTheBatch) {
  const char* statements[] = {"SET autocommit=0", "START TRANSACTION", "LOCK TABLES fa_shop READ",
                              "USE information_schema", "SET SESSION sql_mode='ANSI_QUOTES'"};
  int n = 0;
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(Call("ExecuteSQL", {{"sqlQuery", sql}})["status"], 1);
    // A new model per statement, S1 to S5, lets the counts below expect exactly one row without
    // clearing the tables between rounds.
    const std::string model = "S" + std::to_string(++n);
    auto answer = Call("PublicProduct", SimpleBatch({{model, {model + "-1.jpg"}}}));
    ASSERT_EQ(Message(answer), "数据提交成功") << answer.dump();
    platform::DbPool elsewhere(TestDbOptions());  // another session sees committed rows only
    for (const char* table : {"fa_imagegroup", "fa_producttask", "fa_imagetask"}) {
      // The product table keeps the model in another column than the group and image tables.
      // Column and table names cannot be bound as parameters, so they are concatenated, while the
      // model is bound.
      const std::string column = std::string(table) == "fa_producttask" ? "newxinghao" : "xinghaostr";
      auto rows =
          elsewhere.Query(std::string("SELECT COUNT(*) AS n FROM ") + table + " WHERE " + column + " = ?", {model});
      ASSERT_TRUE(rows.ok()) << rows.error();
      EXPECT_EQ(rows->front().Int("n"), 1) << table;
    }
  }
}

// The order of the two steps matters: the first submission has an active shop but no settings, the
// second has neither. Getting the shop message the second time shows that the shop is checked
// before the settings.
TEST_F(BatchIntakeTest, RefusedWithoutShopOrSettings) {
  const platform::MethodArgs args = SimpleBatch({{"A1", {"A1-1.jpg"}}});
  ASSERT_TRUE(db_.Exec("DELETE FROM fa_config").ok());
  // The rows were deleted directly in SQL, so settings still remembered by the process must be
  // dropped too, or the first submission could go on with them.
  command::ForgetRecentSettings();
  EXPECT_EQ(Message(Call("PublicProduct", args)), "读取配置失败2");
  ASSERT_TRUE(db_.Exec("UPDATE fa_shop SET isnowused = 0").ok());
  EXPECT_EQ(Message(Call("PublicProduct", args)), "请启用要操作的店铺");
}

TEST_F(BatchIntakeTest, WritesOneGroupPerModelWithPhotos) {
  // C3 has no folder and D4 no photo of its own: neither gets a group; the sheet's gaps are skipped.
  const fs::path photos = MakePhotoFolder(folder_.path() / "photos", {{"A1", {"A1-10.jpg", "A1-3.jpg", "A1-1.jpg"}},
                                                                      {"D4", {"other-1.jpg"}},
                                                                      {"B2", {"B2_2.png", "nested/B2_1.jpeg"}}});
  const fs::path sheet =
      WriteSheet(folder_.path() / "titles.xlsx",
                 {{"A1", "甲 标题", "ignored C"}, {}, {"C3", "丙"}, {"D4", "丁"}, {"B2", "乙", "N$$$$$1"}});
  // The carousel order comes first and the size order second; they are expected back as
  // lunbo_shunxu and single_shunxu in the product rows, and as lunbo_order and chima_order in the
  // saved form.
  auto answer = Call("PublicProduct", BatchArgs(photos, sheet, "2#1#3", "4#5"));
  ASSERT_EQ(answer["status"], 1) << answer.dump();
  EXPECT_EQ(Message(answer), "数据提交成功");

  auto groups = db_.Query("SELECT * FROM fa_imagegroup ORDER BY id");
  ASSERT_EQ(groups->size(), 2u);
  // The second value is the model's place among the non-empty rows, counted from 1. B2 gets 4
  // because C3 and D4 keep their places although they receive no group. Row numbers in error
  // messages differ, as they count from 0 and include empty rows.
  const std::pair<std::string, int> expected_groups[] = {{"A1", 1}, {"B2", 4}};
  for (size_t i = 0; i < 2; ++i) {
    const auto g = models::ImageGroupFromRow((*groups)[i]);
    EXPECT_EQ(g.xinghaostr, expected_groups[i].first);
    EXPECT_EQ(g.paixu_num, expected_groups[i].second);
    EXPECT_EQ(g.shop_id, kShop);
    EXPECT_EQ(g.quote_id, kQuote);
    // The number of photos found for the model, including the one in B2's nested folder.
    EXPECT_EQ(g.lunbo_num, i == 0 ? 3 : 2);
    EXPECT_EQ(g.valid, 1);
    EXPECT_GT(g.create_time, 0);
  }

  auto products = db_.Query("SELECT * FROM fa_producttask ORDER BY id");
  ASSERT_EQ(products->size(), 2u);
  const auto a1 = models::ProductFromRow((*products)[0]);
  const auto b2 = models::ProductFromRow((*products)[1]);
  EXPECT_EQ(a1.group_id, (*groups)[0].Int("id"));
  EXPECT_EQ(a1.goods_title, "甲 标题");
  EXPECT_EQ(a1.newxinghao, "A1");
  // Column C was filled for A1 too, but with these settings it is kept only when it holds the
  // $$$$$ mark, as B2's does.
  EXPECT_EQ(a1.newxinghaonick, "");
  EXPECT_EQ(a1.english_title, "");
  EXPECT_EQ(a1.lunbo_shunxu, "2#1#3");
  EXPECT_EQ(a1.single_shunxu, "4#5");
  EXPECT_EQ(a1.status, models::kProductWaiting);
  EXPECT_EQ(a1.update_time, 0);
  EXPECT_EQ(b2.newxinghaonick, "N$$$$$1");
  EXPECT_EQ(b2.paixu_num, 4);
  auto text = models::DecodeTaskText(a1.tasktext);
  ASSERT_TRUE(text.ok());
  // The variant settings are off, so the task text holds zero sizes and an empty category, and
  // column C is not taken as the category.
  EXPECT_EQ(text->length_double, 0);
  EXPECT_EQ(text->category, "");

  auto images = db_.Query("SELECT * FROM fa_imagetask ORDER BY id");
  ASSERT_EQ(images->size(), 5u);
  // Photos are ordered by the number in their name, not as text, which would put 10 before 3. They
  // are then renumbered without gaps: A1-1, A1-3 and A1-10 become 1, 2 and 3. The new name always
  // has a hyphen, so B2_2.png turns into B2-2.png, while localpath keeps the real name and
  // sub-folder.
  const struct {
    const char* localpath;
    int paixu;
    const char* oldname;
  } expected_images[] = {{"A1-1.jpg", 1, "A1-1.jpg"},
                         {"A1-3.jpg", 2, "A1-2.jpg"},
                         {"A1-10.jpg", 3, "A1-3.jpg"},
                         {"nested/B2_1.jpeg", 1, "B2-1.jpeg"},
                         {"B2_2.png", 2, "B2-2.png"}};
  for (size_t i = 0; i < 5; ++i) {
    const auto t = models::ImageTaskFromRow((*images)[i]);
    EXPECT_EQ(t.localpath, expected_images[i].localpath);
    EXPECT_EQ(t.paixu, expected_images[i].paixu);
    EXPECT_EQ(t.oldname, expected_images[i].oldname);
    EXPECT_EQ(t.parent_path, photos.string() + "/");
    // The first three images belong to A1 and the last two to B2.
    EXPECT_EQ(t.group_id, (*groups)[i < 3 ? 0 : 1].Int("id"));
    EXPECT_EQ(t.status, models::kImageWaiting);
    EXPECT_EQ(t.valid, 1);
    EXPECT_EQ(t.image_url, "");
  }

  auto stored = command::LoadRecordValue(*context_, command::kPublicIni, std::to_string(kShop));
  ASSERT_TRUE(stored.ok() && stored->has_value());
  // Compared as text, so the order of the keys counts as well as their values; a reordered but
  // equal object would fail here.
  EXPECT_EQ(**stored, nlohmann::ordered_json({{"quote_id", kQuote},
                                              {"excel_path", sheet.string()},
                                              {"image_path", photos.string()},
                                              {"lunbo_order", "2#1#3"},
                                              {"chima_order", "4#5"},
                                              {"use_replace_title", 0},
                                              {"use_rand_lunbo", 0}})
                          .dump());
  EXPECT_EQ(Call("LoadLastPublicData")["savedSettings"], **stored);
}

// With publish_speed at 20, the groups become due 0, 20 and 40 seconds after submission, and the
// photos of one group share the same time.
TEST_F(BatchIntakeTest, UploadsSpreadByPublishSpeedWithTokens) {
  models::CommonIni settings;
  settings.publish_speed = 20;
  SaveSettings(settings);
  // Taken before the call, so time spent on the submission itself makes the measured delays
  // longer, not shorter.
  const auto before = std::chrono::system_clock::now();
  auto answer = Call("PublicProduct", SimpleBatch({{"A1", NumberedPhotos("A1", 2)},
                                                   {"B2", NumberedPhotos("B2", 3, ".png", "_")},
                                                   {"C3", NumberedPhotos("C3", 1)}}));
  ASSERT_EQ(answer["status"], 1) << answer.dump();
  const int64_t before_ms = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();

  // Maps image ids to groups as the database has them, so a payload's group is checked against the
  // stored row and not against another field of the payload.
  std::map<int64_t, int64_t> group_of_image;
  for (const auto& row : Select("SELECT id, group_id FROM fa_imagetask"))
    group_of_image[row.Int("id")] = row.Int("group_id");
  const std::vector<TaskInfo> tasks = QueuedUploads();
  ASSERT_EQ(tasks.size(), 6u);
  const int64_t expected_delay[] = {0, 20, 40};
  for (const TaskInfo& task : tasks) {
    EXPECT_EQ(task.retry_limit, tasks::kUploadRetries);
    auto payload = models::DecodeUploadImgPayload(task.payload);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(payload->group_id, group_of_image.at(payload->id));
    EXPECT_EQ(payload->shop_id, kShop);
    EXPECT_EQ(payload->quote_id, kQuote);
    EXPECT_EQ(payload->guid.size(), 16u);
    EXPECT_EQ(*kv_.HGet(TokenHash(), std::to_string(payload->id)), payload->guid);
    EXPECT_EQ(payload->batch_date, command::LocalDateKey()) << "the day its tokens are under";
    // A pending task is already due and counts as no delay; the others are measured from the start
    // of the submission.
    const int64_t delay_ms = task.state == TaskState::Pending ? 0 : task.next_process_ms - before_ms;
    const int64_t expected_ms = expected_delay[payload->group_index] * 1000;
    // The window is one second below and three above the expected time. For the second group that
    // is 19000 to 23000 ms, far from its neighbours at 0 and 40000.
    EXPECT_GE(delay_ms, expected_ms - 1000) << payload->source_name;
    EXPECT_LE(delay_ms, expected_ms + 3000) << payload->source_name;
    // Unlike parent_path in the image row, which ends at the batch folder, the payload's path ends
    // with the model's own folder and has no trailing slash.
    EXPECT_EQ(fs::path(payload->parent_path).filename().string(), payload->image_name.substr(0, 2));
    EXPECT_TRUE(payload->image_name.starts_with(payload->source_name.substr(0, 2) + "-"));
  }
  auto ttl = kv_.Command({"TTL", TokenHash()});
  ASSERT_TRUE(ttl.ok());
  // The tokens last one day, 86400 seconds; the lower bound leaves 400 seconds for a slow run.
  EXPECT_GT(ttl->integer, 86000);
  EXPECT_LE(ttl->integer, 86400);
}

// A batch is written and queued a few models at a time; however it is cut, every photo is queued
// once with its own row, token and its group's place in the publishing order.
TEST_F(BatchIntakeTest, ChunksQueueTheWholeBatchInOrder) {
  models::CommonIni settings;
  settings.publish_speed = 10;
  SaveSettings(settings);
  // Eight photos in four groups of 2, 3, 1 and 2, so chunk sizes 1 and 3 are smaller than or equal
  // to the largest model, and 500 takes the whole batch at once.
  const std::vector<ModelPhotos> models = {{"A1", NumberedPhotos("A1", 2)},
                                           {"B2", NumberedPhotos("B2", 3)},
                                           {"C3", NumberedPhotos("C3", 1)},
                                           {"D4", NumberedPhotos("D4", 2)}};
  for (size_t photos_per_chunk : {1, 3, 500}) {
    SCOPED_TRACE(photos_per_chunk);
    // Each round expects exactly 8 images and 8 queued ids, so the rows, tasks and tokens of the
    // previous round have to go first.
    for (const char* table : {"fa_imagegroup", "fa_producttask", "fa_imagetask"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    ASSERT_TRUE(kv_.Command({"FLUSHDB"}).ok());
    // SimpleBatch is used for the files and paths it prepares. The arguments are then built by
    // hand, because the direct call takes the chunk size as a parameter.
    const platform::MethodArgs form = SimpleBatch(models);
    const tools::PublicProductArgs args{kQuote, form.at("excel_path"), form.at("image_path"), "1#2", "3"};
    const auto before_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    ASSERT_EQ(tools::PublicProduct(*context_, kShop, args, photos_per_chunk).status, 1);

    std::map<int64_t, std::string> model_of_image;
    // The inner join drops images without a group, so finding 8 ids also proves that each image
    // has one.
    for (const auto& row :
         Select("SELECT t.id, g.xinghaostr FROM fa_imagetask t JOIN fa_imagegroup g ON g.id = t.group_id"))
      model_of_image[row.Int("id")] = row.Text("xinghaostr");
    EXPECT_EQ(model_of_image.size(), 8u);
    EXPECT_EQ(Rows("fa_producttask"), 4);
    std::map<int64_t, int> queued;
    for (const TaskInfo& task : QueuedUploads()) {
      auto payload = models::DecodeUploadImgPayload(task.payload);
      ASSERT_TRUE(payload.ok());
      ++queued[payload->id];
      // For an unknown id the lookup inserts an empty string, which the next line turns into a
      // failure: a task was queued without a stored row.
      const std::string model = model_of_image[payload->id];
      ASSERT_FALSE(model.empty()) << payload->source_name;
      // The digit in the model name gives its place in the batch: C3 yields '3' - '1' = 2, which
      // with a speed of 10 means 20000 ms.
      EXPECT_EQ(payload->group_index, model[1] - '1') << model;
      EXPECT_EQ(*kv_.HGet(TokenHash(), std::to_string(payload->id)), payload->guid);
      const int64_t delay_ms = task.state == TaskState::Pending ? 0 : task.next_process_ms - before_ms;
      EXPECT_NEAR(delay_ms, payload->group_index * 10'000, 3000) << model;
    }
    EXPECT_EQ(queued.size(), 8u);
    for (const auto& [id, times] : queued) EXPECT_EQ(times, 1) << id;
  }
}

// A batch that fails part way, in the database or in the queue, is not left half written.
TEST_F(BatchIntakeTest, AFailingChunkLeavesNothingBehind) {
  // Longer than a photo's stored path: its row fails in the last chunk.
  const std::string deep =
      std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') + "/C3-1.jpg";
  // The spoil step runs once the files exist and just before the submission, and mend right after
  // it. An ASSERT inside either lambda leaves only the lambda, so the case itself still runs on.
  const struct {
    const char* name;
    std::vector<ModelPhotos> models;
    std::function<void()> spoil;
    std::string message_start;
    std::function<void()> mend = nullptr;
  } cases[] = {
      {"a photo the database refuses",
       {{"A1", NumberedPhotos("A1", 2)}, {"B2", NumberedPhotos("B2", 2)}, {"C3", {deep}}},
       nullptr,
       "数据入库失败："},
      {"the queue refuses the uploads",
       {{"A1", NumberedPhotos("A1", 2)}, {"B2", NumberedPhotos("B2", 2)}, {"C3", NumberedPhotos("C3", 1)}},
       [this] {
         // A plain string under the token hash's key makes Redis refuse hash writes to it with a
         // type error.
         ASSERT_TRUE(kv_.Command({"SET", TokenHash(), "not a hash"}).ok());
       },
       "插入队列出错"},
      {"the shop's templates cannot be read after the rows are in",
       {{"A1", NumberedPhotos("A1", 2)}},
       [this] { ASSERT_TRUE(db_.Exec("RENAME TABLE fa_template_replace TO fa_template_replace_away").ok()); },
       "引用产品ID操作错误",
       [this] { ASSERT_TRUE(db_.Exec("RENAME TABLE fa_template_replace_away TO fa_template_replace").ok()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also removes the string planted by the queue case, which would otherwise break the token
    // writes of the next one.
    ASSERT_TRUE(kv_.Command({"FLUSHDB"}).ok());
    const platform::MethodArgs form = SimpleBatch(c.models);
    if (c.spoil) c.spoil();
    const tools::PublicProductArgs args{kQuote, form.at("excel_path"), form.at("image_path"), "1#2", "3"};
    // With chunks of two photos, A1 and B2 fit in earlier chunks than C3, so a failure at C3 means
    // that rows already written must be taken back.
    const tools::IntakeOutcome outcome = tools::PublicProduct(*context_, kShop, args, 2);
    // Comes before the checks, so the renamed table is back in place for whatever follows,
    // whatever the outcome was.
    if (c.mend) c.mend();
    EXPECT_EQ(outcome.status, -1);
    EXPECT_TRUE(outcome.message.starts_with(c.message_start)) << outcome.message;
    for (const char* table : {"fa_imagegroup", "fa_producttask", "fa_imagetask"}) EXPECT_EQ(Rows(table), 0) << table;
    EXPECT_TRUE(QueuedUploads().empty());
  }
  // Nothing was held back: the same shop's next batch goes through.
  ASSERT_TRUE(kv_.Command({"FLUSHDB"}).ok());
  auto answer = Call("PublicProduct", SimpleBatch({{"E5", NumberedPhotos("E5", 2)}}));
  EXPECT_EQ(Message(answer), "数据提交成功") << answer.dump();
}

// The limit of 500 applies to UTF-8 bytes, not characters, and is inclusive.
TEST_F(BatchIntakeTest, TitleLimitCountsBytes) {
  const std::string han = "汉";  // three bytes
  const struct {
    std::string title;
    bool accepted;
  } cases[] = {
      {std::string(500, 'x'), true},
      {std::string(501, 'x'), false},
      {[&] {
         std::string t;
         // 166 times 3 bytes plus 2 makes exactly 500, which is still accepted.
         for (int i = 0; i < 166; ++i) t += han;
         return t + "xx";
       }(),
       true},
      {[&] {
         std::string t;
         // 167 times 3 bytes makes 501, refused although it is only 167 characters.
         for (int i = 0; i < 167; ++i) t += han;
         return t;
       }(),
       false},
  };
  for (const auto& c : cases) {
    // Accepted titles write rows, so each case starts from fresh data and needs its shop and
    // settings set up again.
    ResetData();
    ActivateShop(kShop);
    SaveSettings({});
    const fs::path photos = MakePhotoFolder(folder_.path() / "t", {{"A1", {"A1-1.jpg"}}, {"B2", {"B2-1.jpg"}}});
    const fs::path sheet = WriteSheet(folder_.path() / "t.xlsx", {{"A1", "短标题"}, {"B2", c.title}});
    auto answer = Call("PublicProduct", BatchArgs(photos, sheet));
    EXPECT_EQ(answer["status"], c.accepted ? 1 : -1) << c.title.size();
    if (!c.accepted) {
      // The long title belongs to B2, the second row, which is index 1.
      EXPECT_TRUE(Message(answer).ends_with("错误行数：1")) << Message(answer);
    }
  }
}

TEST_F(BatchIntakeTest, SheetColumnsFollowTheSettings) {
  // The names that replace ##### in a title come from this list. Red and Blue remain, while the
  // Chinese name, the second Red and the entry without specName are left out. Each name is
  // followed by a slash, and either order is accepted below.
  AddQuote("Q-OPT",
           R"([{"specName":"Red"},{"specName":"红色"},{"specName":"Blue"},{"specName":"Red"},{"propName":"x"}])");
  models::CommonIni settings;
  settings.english_title = 1;
  settings.use_variant_size_replace = 1;
  settings.use_variant_mb = 1;
  settings.use_replace_title = 1;
  settings.save_to_draft = 1;
  SaveSettings(settings);
  const fs::path photos = MakePhotoFolder(folder_.path() / "cols", {{"A1", {"A1-1.jpg"}}, {"B2", {"B2-1.jpg"}}});
  const fs::path sheet = WriteSheet(folder_.path() / "cols.xlsx",
                                    {{"A1", "上衣 ##### 新款", "Shirt", "10.5", "20", "3", "0.25", "12.8", "39.9"},
                                     {"B2", "裤子", "Pants$$$$$P", "abc", "5x"}});
  platform::MethodArgs args = BatchArgs(photos, sheet);
  args["quote_id"] = "Q-OPT";
  auto answer = Call("PublicProduct", args);
  ASSERT_EQ(answer["status"], 1) << answer.dump();
  auto products = db_.Query("SELECT * FROM fa_producttask ORDER BY id");
  ASSERT_EQ(products->size(), 2u);
  const auto a1 = models::ProductFromRow((*products)[0]);
  const auto b2 = models::ProductFromRow((*products)[1]);
  // save_to_draft gives the product another waiting status than the usual kProductWaiting.
  EXPECT_EQ(a1.status, models::kProductDraftWaiting);
  EXPECT_TRUE(a1.goods_title == "上衣 Red/Blue/ 新款" || a1.goods_title == "上衣 Blue/Red/ 新款") << a1.goods_title;
  EXPECT_EQ(a1.english_title, "Shirt");
  EXPECT_EQ(b2.english_title, "Pants$$$$$P");
  // The $$$$$ mark is also recognised when column C is used as the English title, so the same text
  // is stored in both fields.
  EXPECT_EQ(b2.newxinghaonick, "Pants$$$$$P");
  EXPECT_EQ(b2.goods_title, "裤子");
  auto a1_text = models::DecodeTaskText(a1.tasktext);
  auto b2_text = models::DecodeTaskText(b2.tasktext);
  ASSERT_TRUE(a1_text.ok() && b2_text.ok());
  EXPECT_FLOAT_EQ(a1_text->length_double, 10.5f);
  EXPECT_FLOAT_EQ(a1_text->width_double, 20);
  EXPECT_FLOAT_EQ(a1_text->height_double, 3);
  EXPECT_FLOAT_EQ(a1_text->weight_double, 0.25f);
  EXPECT_FLOAT_EQ(a1_text->supplier_price_double, 12.8f);
  EXPECT_FLOAT_EQ(a1_text->suggested_price_double, 39.9f);
  EXPECT_EQ(a1_text->category, "Shirt");
  EXPECT_EQ(b2_text->length_double, 0);           // "abc"
  EXPECT_EQ(b2_text->width_double, 0);            // "5x"
  EXPECT_EQ(b2_text->suggested_price_double, 0);  // missing at the end of the row
}

// Eight products share one submitted order, and each should get its own shuffle of it.
TEST_F(BatchIntakeTest, RandomCarouselShufflesEachProduct) {
  models::CommonIni settings;
  settings.use_rand_lunbo = 1;
  SaveSettings(settings);
  std::vector<ModelPhotos> models;
  for (int i = 0; i < 8; ++i) models.push_back({"M" + std::to_string(i), {"M" + std::to_string(i) + "-1.jpg"}});
  ASSERT_EQ(Call("PublicProduct", SimpleBatch(models, "1#2#3#4#5"))["status"], 1);
  std::set<std::string> orders;
  for (const auto& row : Select("SELECT lunbo_shunxu FROM fa_producttask")) {
    std::string order = row.Text("lunbo_shunxu");
    orders.insert(order);
    // Sorting the characters puts the four # before the digits, so one comparison shows that no
    // position was lost or repeated, whatever the shuffle.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, "####12345");
  }
  // Five positions have 120 orders, so eight even shuffles coming out identical by chance is
  // practically impossible.
  EXPECT_GT(orders.size(), 1u);
  // The automatic template keeps the order as submitted, once, and not the shuffled ones.
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_template_replace WHERE template_content = '1#2#3#4#5'"), 1);
}

TEST_F(BatchIntakeTest, AutomaticTemplatesAddedOnce) {
  // Queries anew at each call, so the same lambda shows the table after the first and after the
  // second batch.
  const auto templates = [&] {
    std::vector<std::string> out;
    for (const auto& row : Select("SELECT shop_id, mblx, imagelx, template_name, template_content, status "
                                  "FROM fa_template_replace ORDER BY id"))
      out.push_back(row.Text("shop_id") + "|" + row.Text("mblx") + "|" + row.Text("imagelx") + "|" +
                    row.Text("template_name") + "|" + row.Text("template_content") + "|" + row.Text("status"));
    return out;
  };
  // One template for the quote, one for the carousel order and one for the size order. The second
  // batch has the same three values under a new model and must add nothing.
  const std::vector<std::string> expected = {"501|1|0|自动添加|Q-100|1", "501|2|1|自动添加|1#2|1",
                                             "501|2|2|自动添加|3|1"};
  ASSERT_EQ(Call("PublicProduct", SimpleBatch({{"A1", {"A1-1.jpg"}}}))["status"], 1);
  EXPECT_EQ(templates(), expected);
  ASSERT_EQ(Call("PublicProduct", SimpleBatch({{"A2", {"A2-1.jpg"}}}))["status"], 1);
  EXPECT_EQ(templates(), expected);

  // An inactive quote template of the shop counts; empty orders add nothing.
  ASSERT_TRUE(db_.Exec("DELETE FROM fa_template_replace").ok());
  // Differs from an automatic row in imagelx and status, to show that neither keeps it from
  // counting as the shop's template for this quote.
  ASSERT_TRUE(db_.Insert("fa_template_replace", {{"shop_id", kShop},
                                                 {"mblx", int64_t{1}},
                                                 {"imagelx", int64_t{3}},
                                                 {"template_content", std::string(kQuote)},
                                                 {"status", int64_t{0}}})
                  .ok());
  platform::MethodArgs args = SimpleBatch({{"A3", {"A3-1.jpg"}}}, "");
  args["chima_order"] = "";
  ASSERT_EQ(Call("PublicProduct", args)["status"], 1);
  // Only the row inserted above remains, so neither the quote nor the two empty orders produced a
  // template.
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_template_replace"), 1);
}

}  // namespace
}  // namespace quvix::testing
