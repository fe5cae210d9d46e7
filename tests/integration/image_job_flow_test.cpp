// An AI image job through the real program: a photo folder and a sheet become orders, the queued
// tasks reach both fake image services, and the pictures land beside the photos, once each.
#include <fstream>
#include <map>
#include <set>

#include "fakes/fake_image_providers.h"
#include "integration/batch_fixture.h"
#include "integration/server_process.h"
#include "platform/image.h"
#include "platform/xlsx_reader.h"
#include "tools/ai_channel.h"

namespace quvix::testing {
namespace {

using namespace std::chrono_literals;
using fakes::FakeImageProviders;
using fakes::ImageProvider;

// The port must be free on the machine, because a real server process listens here and Call sends
// its requests to it.
constexpr int kPort = 28899;

// Runs the program as its own process against emptied tables and two fake services, so a test sees
// only its own orders and calls. SetUp goes from clearing stored state, to starting the server, to
// writing keys and channels; StartJob and WaitUntilSettled then drive a job. The leading :: on
// ::testing::Test is needed, as plain testing here means quvix::testing.
class ImageJobFlow : public ::testing::Test {
 protected:
  // Tables and Redis are emptied before the server starts, so its workers find no task left by an
  // earlier run.
  void SetUp() override {
    for (const char* table : {"fa_image_ai_order", "fa_temp_order_mb", "fa_ai_pt", "fa_title_bigmodel"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_config WHERE title = 'image_ini'").ok());
    // Database 9 is the same one the server is given below. FLUSHDB empties just the selected
    // database, so the others on the test Redis are untouched.
    platform::Kv kv(
        platform::KvOptionsFromAddress(TestKvOptions().host + ":" + std::to_string(TestKvOptions().port), 9, ""));
    ASSERT_TRUE(kv.Command({"FLUSHDB"}).ok());
    ServerExtras extras;
    // Both service addresses point at the fakes, so these jobs call no real image service. The
    // text is YAML, in which the indentation carries the nesting.
    extras.sections = "endpoints:\n  ark: " + providers_.ark() + "\n  openai_compat: " + providers_.openai() +
                      "\nhttp:\n  connect_timeout_s: 2\n  timeout_s: 10\n";
    server_ = std::make_unique<ServerProcess>("9", ServerConfig{.redis_db = 9, .sseport = kPort, .threadnum = 3},
                                              fs::path{}, extras);
    ASSERT_TRUE(server_->WaitUntilServing(kPort)) << server_->Output();
    // The token and the key file are read once the server is serving, so both belong to the
    // running process.
    token_ = server_->Token();
    // Keys sealed the way the program keeps them, under its own key file.
    auto box = platform::SecretBox::FromKeyFile(server_->dir() / "secret.key");
    ASSERT_TRUE(box.ok()) << box.error();
    // The map goes from platform number to plain key. What is stored is the sealed text, and the
    // Authorization check in the test shows that the server opened it to the same key.
    for (const auto& [ptlx, key] :
         std::map<int, std::string>{{tools::kPlatformArk, FakeImageProviders::kArkKey},
                                    {tools::kPlatformOpenAiCompat, FakeImageProviders::kOpenAiKey}})
      ASSERT_TRUE(db_.Insert("fa_ai_pt", {{"ptlx", int64_t{ptlx}},
                                          {"ptname", std::to_string(ptlx)},
                                          {"apikey", box->Seal(key)},
                                          {"status", int64_t{1}}})
                      .ok());
    // The two channels keep the row ids of their inserts. StartJob needs those ids, not 401 or
    // 402.
    ark_row_ = AddChannel(401, tools::kPlatformArk, "doubao-seededit-3-0-i2i");
    openai_row_ = AddChannel(402, tools::kPlatformOpenAiCompat, "gpt-image-1");
  }

  // Returns the id of the new row, which differs from channel_id, or 0 when the insert failed.
  int64_t AddChannel(int64_t channel_id, int ptlx, const std::string& model) {
    auto inserted = db_.Insert("fa_title_bigmodel", {{"channel_id", channel_id},
                                                     {"ptlx", int64_t{ptlx}},
                                                     {"lx", int64_t{3}},
                                                     {"modelname", model},
                                                     {"status", int64_t{1}}});
    // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, so they compile
    // only in void functions.
    EXPECT_TRUE(inserted.ok());
    return inserted.ok() ? static_cast<int64_t>(inserted->insert_id) : 0;
  }

  nlohmann::json Call(const std::string& method, const nlohmann::json& args = nlohmann::json::object()) {
    // The qualifier is needed, since an unqualified Call would find this method first and not the
    // free function with four arguments.
    return testing::Call(kPort, token_, method, args);
  }

  // One job over the folder for the channel, answered "任务提交成功".
  void StartJob(int64_t channel_row, const fs::path& photos, const fs::path& sheet, int width, int height) {
    // The setting comes first because the delivery below names no channel: the job takes whichever
    // one was saved last.
    ASSERT_EQ(Call("SaveImageSettings", {{"channel_id", std::to_string(channel_row)}})["message"], "保存成功");
    auto answer = Call("DeliverImageJob", {{"image_path", photos.string()},
                                           {"excel_path", sheet.string()},
                                           {"prompt", "白色背景,保留产品"},
                                           {"ratio", "0.5"},
                                           {"width", std::to_string(width)},
                                           {"height", std::to_string(height)}});
    ASSERT_EQ(answer["message"], "任务提交成功") << answer.dump();
  }

  // Polls every 200 ms until at least the given number of orders has left the waiting states, or
  // returns false at the deadline. The count spans the whole table, so a later job must pass the
  // running total, such as 10 + 5 = 15.
  bool WaitUntilSettled(size_t orders, std::chrono::seconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      auto rows = db_.Query("SELECT COUNT(*) AS n FROM fa_image_ai_order WHERE status IN (1, 3, 10)");
      // A failed query counts as "not yet" and is tried again. Settled is not the same as
      // successful, so the test checks for status 1 itself.
      if (rows && !rows->empty() && static_cast<size_t>(rows->front().Int("n")) >= orders) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  // Members are destroyed in reverse order, so server_ goes before the fakes whose addresses it
  // was given.
  FakeImageProviders providers_;
  platform::DbPool db_{TestDbOptions()};
  std::unique_ptr<ServerProcess> server_;
  std::string token_;
  int64_t ark_row_ = 0;
  int64_t openai_row_ = 0;
};

TEST_F(ImageJobFlow, PhotosAndSheetBecomeSavedPicturesFromBothServices) {
  TempFolder batch;
  const fs::path photos = batch.path() / "photos";
  // Photos are 30 by 20, unlike either requested size, so a photo merely copied would fail the
  // size checks.
  for (const char* name : {"A1.jpg", "A2.png", "A3.jpeg", "A4.jpg"}) WritePhoto(photos / name, 30, 20);
  std::map<std::string, std::string> originals;
  for (const auto& entry : fs::directory_iterator(photos)) originals[entry.path().filename()] = FileBytes(entry.path());
  // Five rows pair (A1 twice); Z9 has no photo.
  const fs::path sheet =
      WriteSheet(batch.path() / "texts.xlsx",
                 {{"A1", "主图"}, {"A2", "场景"}, {"Z9", "无图"}, {"A3", "细节"}, {"A1", "尺寸"}, {"A4", "包装"}});

  const auto submitted = std::chrono::steady_clock::now();
  StartJob(ark_row_, photos, sheet, 96, 64);
  // The second job changes the saved channel while the first job's tasks still wait. The five
  // calls per service counted below show that each order kept the channel it was created with.
  StartJob(openai_row_, photos, sheet, 72, 72);
  // Two jobs of five paired rows make ten orders.
  ASSERT_TRUE(WaitUntilSettled(10, 90s)) << server_->Output();
  // Tasks wait their ten seconds before any service is called.
  EXPECT_GE(std::chrono::steady_clock::now() - submitted, 10s);

  auto orders = db_.Query(
      "SELECT o.id, o.xinghao, o.image_name, o.status, o.title_cn, o.task_id, o.channel_id, o.width, "
      "o.height FROM fa_image_ai_order o ORDER BY o.id");
  ASSERT_TRUE(orders && orders->size() == 10);
  std::set<std::string> saved_paths;
  for (const auto& order : *orders) {
    SCOPED_TRACE(order.Text("id") + " " + order.Text("xinghao"));
    EXPECT_EQ(order.Int("status"), 1);
    EXPECT_FALSE(order.Text("task_id").empty());
    const fs::path saved = order.Text("title_cn");
    EXPECT_EQ(saved.parent_path(), photos / "ai_images");
    // The order id in the name keeps the two A1 rows of one job, and the A1 rows of both jobs,
    // from overwriting each other.
    EXPECT_EQ(saved.filename(), order.Text("xinghao") + "_" + order.Text("id") + ".png");
    auto size = platform::ReadImageSize(saved);
    ASSERT_TRUE(size.ok()) << saved;
    EXPECT_EQ(size->width, order.Int("width"));
    EXPECT_EQ(size->height, order.Int("height"));
    saved_paths.insert(saved.string());
  }
  // A set drops repeats, so ten entries mean ten different files.
  EXPECT_EQ(saved_paths.size(), 10u);

  const auto ark = providers_.calls_to(ImageProvider::Ark);
  const auto openai = providers_.calls_to(ImageProvider::OpenAi);
  // Exactly five calls per service: no task was sent twice and none went to the other service.
  ASSERT_EQ(ark.size(), 5u);
  ASSERT_EQ(openai.size(), 5u);
  std::multiset<std::string> ark_photos, openai_photos;
  for (const auto& call : ark) {
    EXPECT_EQ(call.path, "/ark/images/generations");
    EXPECT_EQ(call.headers.at("Authorization"), std::string("Bearer ") + FakeImageProviders::kArkKey);
    const auto body = nlohmann::json::parse(call.body);
    EXPECT_EQ(body["size"], "96x64");
    // The job's prompt comes first, then a line break; the sheet row's text is not checked here.
    EXPECT_TRUE(body["prompt"].get<std::string>().starts_with("白色背景,保留产品\n"));
  }
  for (const auto& call : openai) {
    EXPECT_EQ(call.path, "/openai/v1/images/edits");
    EXPECT_EQ(call.parts.at("size").content, "72x72");
    openai_photos.insert(call.parts.at("image").filename);
  }
  // A multiset keeps repeats, so A1.jpg must have been uploaded twice, once for each of its rows.
  EXPECT_EQ(openai_photos, (std::multiset<std::string>{"A1.jpg", "A1.jpg", "A2.png", "A3.jpeg", "A4.jpg"}));

  // The photos are as they were, and nothing else was written beside them.
  for (const auto& [name, bytes] : originals) EXPECT_EQ(FileBytes(photos / name), bytes) << name;
  size_t entries = 0;
  // A bool adds 0 or 1, so the ai_images folder is not counted and four photos remain.
  for (const auto& entry : fs::directory_iterator(photos)) entries += entry.is_regular_file();
  EXPECT_EQ(entries, originals.size());

  // The export carries every saved picture's path.
  auto exported = Call("Export_image_ai_order", {{"ids", ""}});
  ASSERT_EQ(exported["message"], "操作成功");
  fs::path sheet_out;
  for (const auto& entry : fs::directory_iterator(server_->dir()))
    if (entry.path().filename().string().starts_with("title_")) sheet_out = entry.path();
  ASSERT_FALSE(sheet_out.empty());
  auto rows = platform::XlsxReader::Open(sheet_out)->ReadFirstSheet();
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 10u);
  std::set<std::string> exported_paths;
  // The third column holds the path; at() throws if a row is shorter.
  for (const auto& row : *rows) exported_paths.insert(row.at(2));
  EXPECT_EQ(exported_paths, saved_paths);

  // A second run of the same job adds pictures; every earlier one stays as it was.
  std::map<std::string, std::string> earlier;
  for (const auto& path : saved_paths) earlier[path] = FileBytes(path);
  StartJob(ark_row_, photos, sheet, 96, 64);
  // Ten orders are already settled, so the wait is for five more.
  ASSERT_TRUE(WaitUntilSettled(15, 60s)) << server_->Output();
  for (const auto& [path, bytes] : earlier) EXPECT_EQ(FileBytes(path), bytes) << path;
  size_t results = 0;
  for (const auto& entry : fs::directory_iterator(photos / "ai_images")) results += entry.is_regular_file();
  EXPECT_EQ(results, 15u);
}

}  // namespace
}  // namespace quvix::testing
