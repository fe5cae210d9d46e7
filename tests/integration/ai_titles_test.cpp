// Title jobs from a sheet or a photo folder, their orders, templates and the title settings.
#include "integration/ai_title_fixture.h"
#include "platform/queue/inspector.h"
#include "platform/xlsx_reader.h"
#include "support/pictures.h"

namespace quvix::testing {
namespace {

using nlohmann::json;

// Counts the tasks waiting for their delay to pass. It gives 0 when the queue information cannot
// be read, as well as when nothing is scheduled.
int64_t Scheduled(platform::Kv& kv) {
  platform::queue::Inspector inspector(kv);
  auto info = inspector.GetQueueInfo("create_title");
  return info ? info->scheduled : 0;
}

TEST_F(AiTitleTest, JobValidationAnswersItsMessageAndCreatesNoOrder) {
  const fs::path sheet = WriteSheet(folder_.path() / "ok.xlsx", {{"A1", "标题一"}});
  // The first row has a model number but no title in column B, which is an error and not a blank
  // line to skip.
  const fs::path blank_b = WriteSheet(folder_.path() / "blank.xlsx", {{"A1"}, {"A2", "标题"}});
  // The second row is wholly empty and is passed over, but it still counts: the row with the blank
  // model number is reported as 2, counted from zero.
  const fs::path later_blank = WriteSheet(folder_.path() / "later.xlsx", {{"A1", "t"}, {}, {"", "t3"}});
  const fs::path empty = WriteSheet(folder_.path() / "empty.xlsx", {});
  // The file has the right suffix but is not a workbook, so the job gets past the path check and
  // fails on opening it.
  std::ofstream(folder_.path() / "not.xlsx") << "plain text";
  const fs::path no_photos = folder_.path() / "no-photos";
  // A folder whose name ends in .jpg must not be taken for a photo, so with notes.txt beside it
  // this directory has nothing to offer.
  fs::create_directories(no_photos / "sub.jpg");
  std::ofstream(no_photos / "notes.txt") << "x";
  const std::string missing = (folder_.path() / "missing").string();

  struct Case {
    const char* what;
    std::function<void()> setup;
    platform::MethodArgs args;
    std::string message;
  };
  const Case cases[] = {
      {"sheet missing", [] {}, TextJob(missing + ".xlsx"), "标题路径不存在" + missing + ".xlsx"},
      {"folder missing", [] {}, PhotoJob(missing), "图片路径不存在" + missing},
      {"no settings", [] {}, TextJob(sheet), "读取系统标题配置失败"},
      {"no text channel", [&] { ChooseChannel(701, 7); }, TextJob(sheet), "请先设置大模型1"},
      {"channel gone",
       [&] {
         // The channel has to exist while the settings are saved. Deleting it afterwards leaves a
         // settings record that points to a missing row.
         ChooseChannel(101, 1);
         (void)db_.Exec("DELETE FROM fa_title_bigmodel WHERE channel_id = 101");
       },
       TextJob(sheet), "请先设置大模型3"},
      {"platform gone",
       [&] {
         // Only the platform row goes; the channel row stays, so the job passes the channel check
         // and stops at the next one with its own message.
         ChooseChannel(101, 1);
         (void)db_.Exec("DELETE FROM fa_ai_pt WHERE ptlx = 1");
       },
       TextJob(sheet), "请先设置大模型4"},
      {"no key", [&] { ChooseChannel(101, 1, ""); }, TextJob(sheet), "请先设置大模型apikey"},
      {"not a workbook", [&] { ChooseChannel(101, 1); }, TextJob((folder_.path() / "not.xlsx").string()),
       "打开路径失败"},
      {"first row blank in B", [&] { ChooseChannel(101, 1); }, TextJob(blank_b),
       "excel 里有型号或标题为空,错误行数：0"},
      {"third row blank in A", [&] { ChooseChannel(101, 1); }, TextJob(later_blank),
       "excel 里有型号或标题为空,错误行数：2"},
      {"empty sheet", [&] { ChooseChannel(101, 1); }, TextJob(empty), "excel文件 内容为空"},
      {"no photo", [&] { ChooseChannel(701, 7); }, PhotoJob(no_photos), "请检查图片格式必须为jpg  png  jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset comes before the setup, so settings chosen by one case cannot satisfy a check that
    // the next case expects to fail.
    ResetAi();
    c.setup();
    json answer = Call("DeliverTitleJob", c.args);
    EXPECT_EQ(answer["status"], -1);
    EXPECT_EQ(answer["message"], c.message);
    // A refused job leaves no order behind, even when the fault lies in a later row: later.xlsx
    // has a good first line, and that line must not be stored either.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_order"), 0);
  }
}

TEST_F(AiTitleTest, SheetJobStoresItsPromptAndQueuesOneTaskPerLine) {
  ChooseChannel(101, 1);
  // The empty second line is skipped without an error, so four lines give three orders and index 1
  // below is M2.
  const fs::path sheet =
      WriteSheet(folder_.path() / "titles.xlsx", {{"M1", "标题一"}, {}, {"M2", "标题二"}, {"M3", "标题三"}});
  ASSERT_EQ(Call("DeliverTitleJob", TextJob(sheet))["message"], "任务提交成功");
  auto orders = db_.Query("SELECT * FROM fa_title_order ORDER BY id");
  ASSERT_EQ(orders->size(), 3u);
  EXPECT_EQ((*orders)[1].Text("xinghao"), "M2");
  EXPECT_EQ((*orders)[1].Text("title_cn"), "标题二");
  EXPECT_EQ((*orders)[1].Int("channel_id"), 101);
  EXPECT_EQ((*orders)[1].Int("title_type"), 1);
  EXPECT_DOUBLE_EQ((*orders)[1].Double("ratio"), 0.5);
  // The prompt and prefix are stored once for the whole job, and the orders lead back to that
  // record through the shared guid.
  auto job = db_.Query("SELECT * FROM fa_temp_order_mb WHERE guid = ?", {(*orders)[0].Text("guid")});
  ASSERT_EQ(job->size(), 1u);
  EXPECT_EQ(job->front().Text("guid").size(), 20u);
  EXPECT_EQ(job->front().Text("prompt"), "改写标题");
  EXPECT_EQ(job->front().Text("qianzhui_cn"), "前");
  EXPECT_EQ(Scheduled(kv_), 3);
  platform::queue::Inspector inspector(kv_);
  auto tasks = inspector.ListTasks("create_title", platform::queue::TaskState::Scheduled);
  ASSERT_TRUE(tasks.ok());
  // msgtype tells the worker which kind of order it has; a sheet job queues "txt_title".
  EXPECT_EQ(json::parse(tasks->front().payload)["msgtype"], "txt_title");
}

TEST_F(AiTitleTest, PhotoJobTakesPhotosByNameWithTheirModelNumbers) {
  ChooseChannel(701, 7);
  const fs::path photos = folder_.path() / "photos";
  // The names are written out of order and in mixed case, so the result shows both the sorting and
  // that suffixes match in either case. The .gif is left out.
  for (const char* name : {"b.jpg", "A.JPG", "c.Png", "d.jpeg", "skip.gif"}) WritePhoto(photos / name);
  // A folder with a photo's suffix must be ignored here as well, among real photos.
  fs::create_directories(photos / "inner.jpg");
  ASSERT_EQ(Call("DeliverTitleJob", PhotoJob(photos.string()))["message"], "任务提交成功");
  auto orders = db_.Query("SELECT xinghao, image_name, title_cn, title_type FROM fa_title_order ORDER BY id");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& o : *orders) got.emplace_back(o.Text("xinghao"), o.Text("image_name"));
  // A lower-case .jpg or .jpeg is cut from the model number, so b.jpg gives "b" and d.jpeg gives
  // "d", while A.JPG and c.Png keep their whole names.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"A.JPG", "A.JPG"}, {"b", "b.jpg"}, {"c.Png", "c.Png"}, {"d", "d.jpeg"}}));
  EXPECT_EQ(orders->front().Int("title_type"), 2);
  // The folder is stored with a slash added at the end, though the job was given the path without
  // one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_temp_order_mb WHERE localpath = ?", {photos.string() + "/"}), 1);
}

TEST_F(AiTitleTest, ResubmitListExportDeleteAndCounts) {
  ChooseChannel(101, 1);
  const fs::path sheet = WriteSheet(folder_.path() / "t.xlsx", {{"M1", "一"}, {"M2", "二"}, {"M3", "三"}});
  ASSERT_EQ(Call("DeliverTitleJob", TextJob(sheet))["status"], 1);
  // No worker runs in this test, so the finished and failed states are written straight into the
  // table.
  ASSERT_TRUE(
      db_.Exec(
             "UPDATE fa_title_order SET status = 1, title_cn_end = CONCAT('新', title_cn) WHERE xinghao IN ('M1','M2')")
          .ok());
  ASSERT_TRUE(db_.Exec("UPDATE fa_title_order SET status = 2 WHERE xinghao = 'M3'").ok());
  const int64_t m1 = Count("SELECT id FROM fa_title_order WHERE xinghao = 'M1'");
  const int64_t m3 = Count("SELECT id FROM fa_title_order WHERE xinghao = 'M3'");

  EXPECT_EQ(json::parse(Call("FetchStaticData")["data"].get<std::string>()),
            json::parse(R"({"total":3,"task0":0,"task1":2,"task2":1})"));

  // M1 is already done, so it is not a valid choice for another run and nothing is queued.
  json done_only = Call("Submit_title_order_again", {{"ids", std::to_string(m1)}});
  EXPECT_EQ(done_only["message"], "当前选择的列表里没有有效的任务数据");
  // Cancelling removes the three tasks from the first submission, so the count of 1 further down
  // is the resubmitted order alone. The raised flag is lowered again before more work is
  // submitted.
  ASSERT_TRUE(Call("CancelCreateTitleTask")["status"] == 1);
  context_->cancel.LowerAll();
  // Of the two ids only the failed M3 is taken; the done M1 is passed over without an error, hence
  // the quantity of 1.
  json again = Call("Submit_title_order_again", {{"ids", std::to_string(m1) + "," + std::to_string(m3)}});
  EXPECT_EQ(again["message"], "任务重新提交成功，本次数量1");
  EXPECT_EQ(Count("SELECT status FROM fa_title_order WHERE id = ?", {m3}), 0);
  EXPECT_EQ(Scheduled(kv_), 1);

  // The filter value is not the stored status: 2 returns the done orders, which have status 1. At
  // this point those are M1 and M2, while M3 is waiting again.
  json failed_list = Call("FetchList_title_order", {{"order_status1", "2"}, {"currentPage", "1"}, {"pageSize", "10"}});
  ASSERT_EQ(failed_list["status"], 1);
  EXPECT_EQ(failed_list["total"], 2);
  EXPECT_EQ(failed_list["data"][0]["xinghao"], "M2");  // newest first
  // A filter that matches no order answers with a failure message, not with an empty list.
  EXPECT_EQ(Call("FetchList_title_order", {{"mb_id", "5"}})["message"], "操作失败2");

  // Without ids: the done orders only, no header row.
  json exported = Call("Export_title_order");
  ASSERT_EQ(exported["message"], "操作成功");
  const fs::path file = exported["file"].get<std::string>();
  auto rows = platform::XlsxReader::Open(file)->ReadFirstSheet();
  // The export can be deleted at once because its rows have already been read into memory.
  fs::remove(file);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2u);
  // The columns are order id, model number, source title and written title. M1 stands first, so
  // the export runs from oldest to newest, unlike the list above.
  EXPECT_EQ((*rows)[0], (std::vector<std::string>{std::to_string(m1), "M1", "一", "新一"}));
  EXPECT_EQ(fs::path(file).filename().string().rfind("title_", 0), 0u);

  EXPECT_EQ(Call("DeleteOrder_title", {{"ids", std::to_string(m1)}})["message"], "操作成功");
  // No order is done any more, yet the export still succeeds and names a file, which also has to
  // be removed.
  ASSERT_TRUE(db_.Exec("UPDATE fa_title_order SET status = 2").ok());
  json none_done = Call("Export_title_order");
  EXPECT_EQ(none_done["message"], "操作成功");
  fs::remove(none_done["file"].get<std::string>());
}

TEST_F(AiTitleTest, CancelEmptiesTheTitleQueueAndRaisesTheFlag) {
  ChooseChannel(101, 1);
  ASSERT_EQ(
      Call("DeliverTitleJob", TextJob(WriteSheet(folder_.path() / "t.xlsx", {{"M1", "一"}, {"M2", "二"}})))["status"],
      1);
  // The flag is lowered first, so that finding it raised below can only come from the cancel call.
  context_->cancel.LowerAll();
  EXPECT_EQ(Call("CancelCreateTitleTask")["message"], "请等待几秒，任务将自动取消");
  EXPECT_EQ(Scheduled(kv_), 0);
  EXPECT_TRUE(context_->cancel.IsRaised(command::WorkKind::Titles));
  context_->cancel.LowerAll();
  // Cancelling empties the queue but leaves the orders in the table as waiting, so they can be
  // submitted again later.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_order WHERE status = 0"), 2);
}

TEST_F(AiTitleTest, TemplatesAreTrimmedListedSwitchedAndDeleted) {
  ASSERT_EQ(Call("AddMoban_title", {{"mb_name", "  女装 "},
                                    {"qianzhui_cn", " 新款 "},
                                    {"houzhui_cn", "包邮"},
                                    {"prompt", "  改写  "}})["message"],
            "添加成功");
  const int64_t id = Count("SELECT id FROM fa_title_mb");
  json one = Call("LoadOneRowInfo_txtmb", {{"id", std::to_string(id)}});
  json record = json::parse(one["data"].get<std::string>());
  EXPECT_EQ(record["mb_name"], "女装");
  EXPECT_EQ(record["qianzhui_cn"], "新款");
  // The name and the prefix lose their outer spaces, but the prompt is kept exactly as typed.
  EXPECT_EQ(record["prompt"], "  改写  ");
  EXPECT_EQ(record["status"], 1);
  EXPECT_EQ(Call("LoadOneRowInfo_txtmb", {{"id", "999999"}})["message"], "标题模板ID不存在");

  EXPECT_EQ(Call("SaveData_title_mb", {{"id", std::to_string(id)}, {"mb_name", " 男装"}, {"prompt", "p"}})["message"],
            "操作成功");
  // The selection list carries just the id and the name of each template that is in use, so
  // switching this one off empties it below.
  EXPECT_EQ(json(Call("FetchList_titlemoban_select")["data"]),
            json::parse(R"([{"id":)" + std::to_string(id) + R"(,"mb_name":"男装"}])"));
  json switched = Call("UpdateUsedStatus_title_mb", {{"id", std::to_string(id)}, {"status", "0"}});
  EXPECT_EQ(switched["nowstatus"], 0);
  EXPECT_EQ(json(Call("FetchList_titlemoban_select")["data"]), json::array());
  // As with the orders, the filter is one above the stored status: 1 finds the template with
  // status 0, and 2 finds none and answers with a failure.
  EXPECT_EQ(Call("FetchList_title_mb", {{"order_status1", "1"}})["total"], 1);
  EXPECT_EQ(Call("FetchList_title_mb", {{"order_status1", "2"}})["message"], "操作失败2");
  EXPECT_EQ(Call("DeleteOrder_title_mb", {{"ids", std::to_string(id)}})["message"], "操作成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_mb"), 0);
}

TEST_F(AiTitleTest, TitleSettingsFollowTheChannelKind) {
  Call("Tongbu_model_1");
  Call("Tongbu_model_2");
  auto row_of = [&](int64_t channel) {
    return std::to_string(Count("SELECT id FROM fa_title_bigmodel WHERE channel_id = ?", {channel}));
  };
  auto stored = [&] {
    // The first star opens the result of the read and the second the optional value inside it, so
    // this helper must be called only after a record has been saved.
    auto value = command::LoadRecordValue(*context_, command::kTitleIni, "");
    return json::parse(**value);
  };
  EXPECT_EQ(Call("SaveTitleSettings", {{"channel_id", "999999"}})["message"], "保存失败,bigmodelInfo不存在");
  // Without a record a kind-3 channel becomes the photo channel; with one it clears both.
  ASSERT_EQ(Call("SaveTitleSettings", {{"channel_id", row_of(702)}})["message"], "保存成功");
  EXPECT_EQ(stored(), json::parse(R"({"channel_id_txt":0,"channel_id_img":702})"));
  // Text channel 101 and photo channel 701 each fill their own side of the record, so saving the
  // second keeps the first.
  Call("SaveTitleSettings", {{"channel_id", row_of(101)}});
  Call("SaveTitleSettings", {{"channel_id", row_of(701)}});
  EXPECT_EQ(stored(), json::parse(R"({"channel_id_txt":101,"channel_id_img":701})"));
  Call("SaveTitleSettings", {{"channel_id", row_of(702)}});
  // Channel 702 was accepted as the photo channel when no record existed; now that there is one,
  // the same call sets both sides to 0.
  EXPECT_EQ(stored(), json::parse(R"({"channel_id_txt":0,"channel_id_img":0})"));
  // Repeated saves update a single record and do not add new ones.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_config WHERE title = 'title_ini'"), 1);

  // The catalogue is already in place, so these two calls only save a key for each platform and
  // fill both sides that were just cleared.
  ChooseChannel(101, 1, "sk-deepseek-0123456789WXYZ");
  ChooseChannel(701, 7, "ark-0123456789-abcd");
  json loaded = Call("LoadTitleSettings");
  ASSERT_EQ(loaded["status"], 1);
  EXPECT_EQ(json::parse(loaded["savedsettings_txt"].get<std::string>())["modelname"], "deepseek-chat");
  EXPECT_EQ(
      json::parse(loaded["modelsettings"].get<std::string>()),
      json::parse(
          R"({"model_name_txt":"deepseek-chat","model_name_image":"doubao-vision","apikey_txt":"****WXYZ","apikey_image":"****abcd"})"));
  // Both keys contain these digits, so one search over the whole answer shows that neither is
  // returned beyond its last four characters.
  EXPECT_EQ(loaded.dump().find("0123456789"), std::string::npos);
}

}  // namespace
}  // namespace quvix::testing
