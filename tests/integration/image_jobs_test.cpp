// AI image jobs through their bound methods: pairing, every refusal, the list, the export, delete,
// cancel and the image channel setting.
#include <ctime>
#include <functional>
#include <set>
#include <tuple>

#include "integration/image_job_fixture.h"
#include "models/payloads.h"
#include "platform/xlsx_reader.h"

namespace quvix::testing {
namespace {

// Adds nothing to the shared fixture; it gives these tests their own suite name.
class ImageJobs : public ImageJobTest {};

// Follows seven sheet rows into the database and the queue. The blank row and Z9, which has no
// photo, drop out without failing the job, and the other five become orders in sheet order.
TEST_F(ImageJobs, EveryPairedSheetRowBecomesAQueuedOrder) {
  ChooseChannel(ark_row_);
  TempFolder batch;
  // The uppercase extension of C4.JPG must be accepted like the lowercase ones.
  const fs::path photos = MakePhotos(batch.path() / "photos", {"A1.jpg", "A2.png", "B3.jpeg", "C4.JPG"});
  // The folder shares its name with model A1, so a lookup that took folders for photos could pair
  // the wrong entry.
  fs::create_directories(photos / "A1");  // folders are no photos
  // A1 stands in two rows and must give two orders. C4.JPG is written with its extension and B3
  // without, and both must find their photo.
  const fs::path sheet = WriteSheet(batch.path() / "texts.xlsx", {{"A1", "白底主图"},
                                                                  {"A2", "场景图"},
                                                                  {},
                                                                  {"A1", "细节图"},
                                                                  {"Z9", "没有图片的型号"},
                                                                  {"C4.JPG", "大写扩展名"},
                                                                  {"B3", "尺寸图"}});

  auto answer = Deliver(photos, sheet, "800", "600");
  ASSERT_EQ(answer["message"], "任务提交成功") << answer.dump();
  EXPECT_EQ(answer["status"], 1);

  const auto orders = Orders();
  ASSERT_EQ(orders.size(), 5u);
  // Listed in sheet order, since the loop below compares by position. The model is kept as the
  // sheet wrote it, so C4.JPG stays whole.
  const struct {
    const char* model;
    const char* text;
    const char* image;
  } expected[] = {{"A1", "白底主图", "A1.jpg"},
                  {"A2", "场景图", "A2.png"},
                  {"A1", "细节图", "A1.jpg"},
                  {"C4.JPG", "大写扩展名", "C4.JPG"},
                  {"B3", "尺寸图", "B3.jpeg"}};
  // One delivery writes one job row, and its guid ties the five orders to it.
  auto job = db_.Query("SELECT guid, prompt, localpath FROM fa_temp_order_mb");
  ASSERT_TRUE(job && job->size() == 1);
  EXPECT_EQ(job->front().Text("prompt"), "换成白色背景");
  // The folder is stored with a slash at its end, so an image name can be appended directly.
  EXPECT_EQ(job->front().Text("localpath"), photos.string() + "/");
  for (size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(orders[i].Text("xinghao"), expected[i].model);
    EXPECT_EQ(orders[i].Text("goods_title"), expected[i].text);
    EXPECT_EQ(orders[i].Text("image_name"), expected[i].image);
    // ChooseChannel took the row id, but the order stores the channel's own number.
    EXPECT_EQ(orders[i].Int("channel_id"), kArkChannel);
    EXPECT_EQ(orders[i].Int("title_type"), 3);
    EXPECT_EQ(orders[i].Int("status"), 0);
    EXPECT_EQ(orders[i].Int("width"), 800);
    EXPECT_EQ(orders[i].Int("height"), 600);
    EXPECT_DOUBLE_EQ(orders[i].Double("ratio"), 0.7);
    EXPECT_EQ(orders[i].Text("guid"), job->front().Text("guid"));
  }

  // One task per order, ten seconds out, never retried.
  const auto queued = QueuedImageTasks();
  ASSERT_EQ(queued.size(), 5u);
  std::set<int64_t> queued_ids;
  // time() cuts to whole seconds, so this can lag the real clock by almost a second; the 3,000 ms
  // tolerance below covers that and the time the test takes.
  const int64_t now_ms = static_cast<int64_t>(std::time(nullptr)) * 1000;
  for (const auto& task : queued) {
    auto payload = models::DecodeAiImagePayload(task.payload);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(payload->msgtype, "image_create");
    // A limit of 0 means a failed task is not run again, so one order cannot cause a second call
    // to the image service by retry.
    EXPECT_EQ(task.retry_limit, 0);
    EXPECT_EQ(task.state, platform::queue::TaskState::Scheduled);
    // Accepts a start between 7 and 13 seconds after now_ms.
    EXPECT_NEAR(task.next_process_ms, now_ms + 10'000, 3'000);
    queued_ids.insert(payload->id);
  }
  std::set<int64_t> order_ids;
  for (const auto& order : orders) order_ids.insert(order.Int("id"));
  // Order ids are unique and there are five tasks, so equal sets mean exactly one task per order.
  // The order of the queue is not compared.
  EXPECT_EQ(queued_ids, order_ids);
}

// Each case breaks one precondition of a delivery and expects status -1 with the exact message.
// Checking orders and tasks as well shows that a refusal leaves nothing half done.
TEST_F(ImageJobs, RefusalsLeaveNoOrderAndNoTask) {
  TempFolder batch;
  const fs::path photos = MakePhotos(batch.path() / "photos", {"A1.jpg"});
  const fs::path sheet = WriteSheet(batch.path() / "texts.xlsx", {{"A1", "白底主图"}});
  // One byte more than the 32 named in the message.
  const std::string name33(33, 'm');
  // The paths are fixed when the table is built, while arrange runs later, inside the loop. A file
  // written by arrange therefore need not exist yet when its path is listed.
  const struct {
    const char* name;
    std::function<void()> arrange;
    fs::path photos;
    fs::path sheet;
    std::string message;
  } cases[] = {
      {"photo folder missing", [] {}, batch.path() / "none", sheet,
       "图片路径不存在" + (batch.path() / "none").string()},
      {"sheet missing", [] {}, photos, batch.path() / "none.xlsx",
       "提示词excel_path路径不存在" + (batch.path() / "none.xlsx").string()},
      {"no image setting", [] {}, photos, sheet, "读取系统标题配置失败"},
      {"no channel chosen",
       [&] {
         // Written directly because SaveImageSettings refuses channel 0, as
         // ChannelSettingKeepsTheKeyMasked shows. The setting then exists but names no channel,
         // which gives another message than no setting at all.
         ASSERT_FALSE(command::SaveRecord(*context_, command::kImageIni, "", [](const auto&) {
           return nlohmann::ordered_json{{"channel_id", 0}};
         }));
       },
       photos, sheet, "请先设置大模型1"},
      {"channel gone",
       [&] { ChooseChannel(ark_row_), db_.Exec("DELETE FROM fa_title_bigmodel WHERE id = ?", {ark_row_}).value(); },
       photos, sheet, "请先设置大模型3"},
      {"platform gone", [&] { ChooseChannel(ark_row_), db_.Exec("DELETE FROM fa_ai_pt WHERE ptlx = 7").value(); },
       photos, sheet, "请先设置大模型4"},
      {"no key", [&] { ChooseChannel(ark_row_), db_.Exec("UPDATE fa_ai_pt SET apikey = ''").value(); }, photos, sheet,
       "请先设置大模型apikey"},
      {"only a 33-byte name and a text file", [&] { ChooseChannel(ark_row_); },
       MakePhotos(batch.path() / "long", {name33 + ".jpg"}), sheet,
       "图片格式 必须 jpg  jpeg  png,图片名称不能大于32个长度"},
      {"sheet is no workbook",
       [&] { ChooseChannel(ark_row_), std::ofstream(batch.path() / "broken.xlsx") << "not a zip"; }, photos,
       batch.path() / "broken.xlsx", "打开路径失败"},
      {"second row without text",
       [&] {
         // The first row is complete and has a photo, yet the whole job is refused. A row with a
         // model but no text is an error, unlike a fully blank row, which is skipped.
         ChooseChannel(ark_row_), WriteSheet(batch.path() / "gap.xlsx", {{"A1", "白底主图"}, {"A1"}});
       },
       photos, batch.path() / "gap.xlsx", "excel 里有型号或标题为空,错误行数：1"},
      {"no row has a photo",
       [&] {
         // Rows without a photo are normally dropped in silence; when that leaves none, the job is
         // refused.
         ChooseChannel(ark_row_), WriteSheet(batch.path() / "other.xlsx", {{"Z1", "别的型号"}});
       },
       photos, batch.path() / "other.xlsx", "excel 内容为空,没有有效的数据"},
  };
  // Must follow the table, whose MakePhotos call creates the folder: ofstream creates no
  // directories.
  std::ofstream(batch.path() / "long" / "notes.txt") << "x";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset comes before arrange, so a channel or platform deleted by one case is back for the
    // next and a saved setting does not carry over.
    ResetAi();
    c.arrange();
    auto answer = Deliver(c.photos, c.sheet);
    EXPECT_EQ(answer["status"], -1);
    EXPECT_EQ(answer["message"], c.message);
    EXPECT_TRUE(Orders().empty());
    EXPECT_TRUE(QueuedImageTasks().empty());
  }
}

TEST_F(ImageJobs, ListFiltersByStateAndPages) {
  // Inserted in this order, so a list with the newest first shows them reversed, from S1 to W1.
  const struct {
    int status;
    const char* model;
  } rows[] = {{0, "W1"}, {2, "R1"}, {1, "D1"}, {1, "D2"}, {3, "F1"}, {10, "S1"}};
  for (const auto& r : rows)
    ASSERT_TRUE(db_.Insert("fa_image_ai_order", {{"xinghao", std::string(r.model)},
                                                 {"status", int64_t{r.status}},
                                                 {"ratio", 0.7},
                                                 {"width", int64_t{800}},
                                                 {"height", int64_t{600}},
                                                 {"task_id", "req-" + std::string(r.model)},
                                                 {"query_num", int64_t{2}}})
                    .ok());
  // Filter values are not the stored states. "0" selects all, and the others are the state plus
  // one: "2" finds state 1, giving D2 and D1, and "11" finds state 10, giving S1.
  const struct {
    const char* filter;
    std::vector<std::string> models;  // newest first
  } cases[] = {{"0", {"S1", "F1", "D2", "D1", "R1", "W1"}},
               {"1", {"W1"}},
               {"2", {"D2", "D1"}},
               {"3", {"R1"}},
               {"4", {"F1"}},
               {"11", {"S1"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    auto page =
        Call("FetchList_image_ai_order", {{"currentPage", "1"}, {"pageSize", "10"}, {"order_status1", c.filter}});
    ASSERT_EQ(page["status"], 1) << page.dump();
    std::vector<std::string> models;
    for (const auto& record : page["data"]) models.push_back(record["xinghao"].get<std::string>());
    EXPECT_EQ(models, c.models);
    // The total counts the matches, which here all fit on one page of ten.
    EXPECT_EQ(page["total"], c.models.size());
  }
  // Six orders at four per page: page 1 holds S1, F1, D2 and D1, leaving R1 and W1 for page 2.
  auto second = Call("FetchList_image_ai_order", {{"currentPage", "2"}, {"pageSize", "4"}, {"order_status1", "0"}});
  ASSERT_EQ(second["data"].size(), 2u);
  EXPECT_EQ(second["total_pages"], 2);
  const auto& record = second["data"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  // Comparing vectors fixes the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "goods_title", "title_cn", "status", "ratio", "channel_id", "xinghao",
                                            "task_id", "image_name", "query_num", "guid", "create_time", "update_time",
                                            "width", "height", "fail_reason"}));
  // Compared as float, since 0.7 has no exact binary form and may have passed through different
  // precisions.
  EXPECT_FLOAT_EQ(record["ratio"].get<float>(), 0.7f);
  EXPECT_EQ(record["task_id"], "req-R1");

  // W1 matches filter "1", but with mb_id 5 the answer is a failure status and not a successful
  // empty list.
  auto empty = Call("FetchList_image_ai_order", {{"order_status1", "1"}, {"mb_id", "5"}});
  EXPECT_EQ(empty["status"], -1);
  EXPECT_EQ(empty["message"], "操作失败2");
}

// The newest title_*.xlsx in the working folder, read and removed.
platform::SheetRows TakeExport() {
  // Stays empty until a match is found, which also tells the loop to take the first match without
  // comparing times.
  fs::path newest;
  // Here the bound methods run inside the test process, so its working folder is searched and not
  // a server's.
  for (const auto& entry : fs::directory_iterator(fs::current_path()))
    if (entry.path().filename().string().starts_with("title_") && entry.path().extension() == ".xlsx" &&
        (newest.empty() || entry.last_write_time() > fs::last_write_time(newest)))
      newest = entry.path();
  EXPECT_FALSE(newest.empty());
  if (newest.empty()) return {};
  auto rows = platform::XlsxReader::Open(newest)->ReadFirstSheet();
  // Removed once the rows are in memory, so the next call cannot pick up this export again.
  fs::remove(newest);
  // An unreadable workbook gives no rows, which makes the caller's comparison fail.
  return rows.ok() ? *rows : platform::SheetRows{};
}

// An empty id list exports just the finished orders, while named ids are exported whatever their
// state.
TEST_F(ImageJobs, ExportWritesChosenOrEveryFinishedOrder) {
  std::vector<int64_t> ids;
  for (const auto& [model, status, path] : std::vector<std::tuple<std::string, int, std::string>>{
           {"D1", 1, "/photos/ai_images/D1_1.png"}, {"W1", 0, ""}, {"D2", 1, "/photos/ai_images/D2_3.png"}}) {
    auto inserted =
        db_.Insert("fa_image_ai_order", {{"xinghao", model}, {"status", int64_t{status}}, {"title_cn", path}});
    ASSERT_TRUE(inserted.ok());
    ids.push_back(static_cast<int64_t>(inserted->insert_id));
  }
  // W1 has status 0 and is left out, so the rows are D1 and D2, with their ids in rising order.
  auto all = Call("Export_image_ai_order", {{"ids", ""}});
  ASSERT_EQ(all["message"], "操作成功") << all.dump();
  EXPECT_TRUE(std::string(all["file"]).ends_with(".xlsx")) << all.dump();
  EXPECT_EQ(TakeExport(), (platform::SheetRows{{std::to_string(ids[0]), "D1", "/photos/ai_images/D1_1.png"},
                                               {std::to_string(ids[2]), "D2", "/photos/ai_images/D2_3.png"}}));
  auto chosen = Call("Export_image_ai_order", {{"ids", std::to_string(ids[1])}});
  ASSERT_EQ(chosen["message"], "操作成功");
  // W1 has no path yet, and its row reads back with two cells, not with an empty third.
  EXPECT_EQ(TakeExport(), (platform::SheetRows{{std::to_string(ids[1]), "W1"}}));

  // Ids are joined by commas. Deleting works on the finished D1 and the waiting W1 alike and
  // leaves D2.
  auto deleted = Call("DeleteOrder_image_ai", {{"ids", std::to_string(ids[0]) + "," + std::to_string(ids[1])}});
  EXPECT_EQ(deleted["message"], "操作成功");
  EXPECT_EQ(Orders().size(), 1u);
}

// Cancelling acts in two places: it removes the waiting tasks and raises a flag shared through the
// context. The next delivery must lower that flag, or the new job would start out cancelled.
TEST_F(ImageJobs, CancelEmptiesTheQueueAndRaisesTheFlagUntilTheNextJob) {
  ChooseChannel(openai_row_);
  TempFolder batch;
  const fs::path photos = MakePhotos(batch.path() / "photos", {"A1.jpg", "A2.jpg"});
  const fs::path sheet = WriteSheet(batch.path() / "texts.xlsx", {{"A1", "白底"}, {"A2", "场景"}});
  ASSERT_EQ(Deliver(photos, sheet)["status"], 1);
  ASSERT_EQ(QueuedImageTasks().size(), 2u);

  auto cancelled = Call("CancelCreateImageTask");
  EXPECT_EQ(cancelled["message"], "请等待几秒，任务将自动取消");
  EXPECT_TRUE(QueuedImageTasks().empty());
  EXPECT_TRUE(context_->cancel.IsRaised(command::WorkKind::Images));
  // The orders themselves stay in the table with status 0; cancelling touches neither their rows
  // nor their state.
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_image_ai_order WHERE status = 0"), 2);

  ASSERT_EQ(Deliver(photos, sheet)["status"], 1);
  EXPECT_FALSE(context_->cancel.IsRaised(command::WorkKind::Images));
  // Two and not four: the new job queues its own two orders and does not bring back the cancelled
  // ones.
  EXPECT_EQ(QueuedImageTasks().size(), 2u);
}

// Refusals run before any valid choice, so the failing load after them proves that they stored
// nothing.
TEST_F(ImageJobs, ChannelSettingKeepsTheKeyMasked) {
  // Text that is no number is answered like "0", while a number without a channel row gets its own
  // message.
  const struct {
    std::string channel;
    std::string message;
  } refusals[] = {{"0", "必须选择生图通道"}, {"x", "必须选择生图通道"}, {"99999", "保存失败,bigmodelInfo不存在"}};
  for (const auto& r : refusals)
    EXPECT_EQ(Call("SaveImageSettings", {{"channel_id", r.channel}})["message"], r.message);
  EXPECT_EQ(Call("LoadImageSettings")["message"], "读取系统标题配置失败");

  ChooseChannel(openai_row_);
  auto loaded = Call("LoadImageSettings");
  ASSERT_EQ(loaded["status"], 1) << loaded.dump();
  // The settings arrive as JSON text inside a JSON string, so they need a second parse.
  auto saved = nlohmann::json::parse(loaded["savedsettings_image"].get<std::string>());
  // id is the row's id and channel_id the channel's own number; the two must not be swapped.
  EXPECT_EQ(saved["id"], openai_row_);
  EXPECT_EQ(saved["channel_id"], kOpenAiChannel);
  EXPECT_EQ(saved["modelname"], "gpt-image-1");
  auto models = nlohmann::json::parse(loaded["modelsettings"].get<std::string>());
  EXPECT_EQ(models["model_name_image"], "gpt-image-1");
  // Four asterisks and the key's last four characters.
  EXPECT_EQ(models["apikey_image"], "****cdef");
  EXPECT_EQ(models["apikey_txt"], "");
  // Searches the whole answer, so a key leaking through another field would be found too.
  EXPECT_EQ(loaded.dump().find("0123456789"), std::string::npos) << "no part of the key beyond its last 4 characters";

  // A second choice replaces the first.
  ChooseChannel(ark_row_);
  auto stored = command::GetImageIni(*context_);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->channel_id, kArkChannel);
  // The setting is kept as a single row, which a new choice overwrites.
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_config WHERE title = 'image_ini'"), 1);
}

}  // namespace
}  // namespace quvix::testing
