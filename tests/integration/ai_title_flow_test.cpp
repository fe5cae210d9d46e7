// AI titles end to end through the real program: a sheet of titles and folders of photos become
// orders, delayed tasks, model calls against the fakes, stored titles and an export.
#include "fakes/fake_ai_providers.h"
#include "fakes/fake_forward_proxy.h"
#include "fakes/fake_vendor_models.h"
#include "integration/batch_fixture.h"
#include "integration/queue_helpers.h"
#include "integration/server_process.h"
#include "platform/queue/inspector.h"
#include "platform/xlsx_reader.h"
#include "support/data_url.h"
#include "support/pictures.h"

namespace quvix::testing {
namespace {

using nlohmann::json;
constexpr int kPort = 28886;
constexpr int kRedisDb = 6;

class AiTitleFlowTest : public ::testing::Test {
 protected:
  AiTitleFlowTest() : db_(TestDbOptions()) {
    // The test's own connection uses the same Redis database as the server process, so the flush
    // in SetUp and the queue inspector both act on the queue the server works from.
    platform::KvOptions kv = TestKvOptions();
    kv.db = kRedisDb;
    kv_.emplace(kv);
  }

  void SetUp() override {
    ASSERT_TRUE(kv_->Command({"FLUSHDB"}).ok());
    // fa_config is emptied too because the chosen title channels are stored there, and a record
    // left behind would change what the next Choose does.
    for (const char* table : {"fa_ai_pt", "fa_title_bigmodel", "fa_temp_order_mb", "fa_title_order", "fa_config"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
  }

  void Start(bool use_proxy) {
    // The old process is destroyed before a new one is built, since both would listen on the same
    // port and use the same program folder.
    server_.reset();
    ServerExtras extras;
    // These are pieces of YAML, so the spacing counts: the two leading spaces nest the keys under
    // a parent, while the sections below start at the left margin as top-level keys.
    extras.systemini = "  use_proxy: " + std::string(use_proxy ? "1" : "0") + "\n  agent_port: \"" +
                       std::to_string(proxy_.port()) + "\"\n";
    extras.sections = "endpoints:\n  vendor: " + vendor_.origin() + "\n  ark: " + providers_.base("ark") +
                      "\n  openai_compat: " + providers_.base("compat") +
                      "\n  providers:\n    deepseek: " + providers_.base("deepseek") +
                      "\nhttp:\n  connect_timeout_s: 2\n  timeout_s: 10\n";
    server_ =
        std::make_unique<ServerProcess>(std::to_string(kRedisDb), ServerConfig{.redis_db = kRedisDb, .sseport = kPort},
                                        folder_.path() / "program", extras);
    ASSERT_TRUE(server_->WaitUntilServing(kPort)) << server_->Output();
    // The token is read only once the server answers, and Call sends it with each request.
    token_ = server_->Token();
  }

  json Call(const std::string& method, const json& args = json::object()) {
    return testing::Call(kPort, token_, method, args);
  }

  // Reads the first column of the first row. A failed query or an empty result gives -1, so
  // neither can pass for a count of zero.
  int64_t Count(const std::string& sql) {
    auto rows = db_.Query(sql);
    return rows && !rows->empty() ? rows->front().Int(rows->front().columns().begin()->first) : -1;
  }

  // The catalogue must have been copied first, because the channel's row id is looked up in it.
  // The key differs by platform: ptlx "7" saves sk-flow-7-0123456789.
  void Choose(int64_t channel_id, const std::string& ptlx) {
    ASSERT_EQ(Call("SaveApiKeySettings", {{"ptlx", ptlx}, {"apikey", "sk-flow-" + ptlx + "-0123456789"}})["status"], 1);
    auto row = db_.Query("SELECT id FROM fa_title_bigmodel WHERE channel_id = ?", {channel_id});
    ASSERT_TRUE(row && !row->empty());
    ASSERT_EQ(Call("SaveTitleSettings", {{"channel_id", row->front().Text("id")}})["message"], "保存成功");
  }

  // The count covers the whole table, not one job, so a test that submits several jobs must pass
  // the running total.
  bool OrdersSettled(size_t count, std::chrono::seconds wait) {
    // Done or failed: a running order has not settled yet.
    return WaitUntil(
        [&] {
          return Count("SELECT COUNT(*) FROM fa_title_order WHERE status IN (1, 2)") == static_cast<int64_t>(count);
        },
        wait);
  }

  fakes::FakeVendorModels vendor_;
  fakes::FakeAiProviders providers_;
  fakes::FakeForwardProxy proxy_;
  TempFolder folder_{"quvix-ai-flow"};
  platform::DbPool db_;
  std::optional<platform::Kv> kv_;
  std::unique_ptr<ServerProcess> server_;
  std::string token_;
};

// Each request's picture is a 200 x 200 image of the type its data URL names, and that type is
// the photo's own.
void ExpectPictures(const std::vector<fakes::ProviderRequest>& requests, size_t pngs) {
  size_t png_seen = 0;
  for (const auto& r : requests) {
    const SentPicture picture = PictureIn(r.body);
    EXPECT_EQ(picture.width, 200);
    EXPECT_EQ(picture.height, 200);
    // The loader reflects the picture's real bytes and the mime type is only its label, so a JPEG
    // sent under a PNG label fails here.
    EXPECT_EQ(picture.loader, picture.mime == "image/png" ? "pngload_buffer" : "jpegload_buffer") << picture.mime;
    // The comparison adds 1 for a PNG and 0 for anything else.
    png_seen += picture.mime == "image/png";
  }
  EXPECT_EQ(png_seen, pngs);
}

TEST_F(AiTitleFlowTest, SheetAndPhotoJobsAreWrittenByTheModelsAndExported) {
  Start(false);
  ASSERT_EQ(Call("Tongbu_model_1")["message"], "同步成功");
  ASSERT_EQ(Call("Tongbu_model_2")["message"], "同步成功");
  Choose(101, "1");
  providers_.SetReply(fakes::ProviderReply::Content, "模型写的标题");

  std::vector<std::vector<std::string>> lines;
  for (int i = 1; i <= 20; ++i) lines.push_back({"M" + std::to_string(i), "原标题" + std::to_string(i)});
  const fs::path sheet = WriteSheet(folder_.path() / "titles.xlsx", lines);
  ASSERT_EQ(
      Call("DeliverTitleJob",
           {{"title_type", "1"}, {"excel_path", sheet.string()}, {"prompt", "改写"}, {"ratio", "0.8"}})["message"],
      "任务提交成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_order"), 20);
  platform::queue::Inspector inspector(*kv_);
  auto info = inspector.GetQueueInfo("create_title");
  ASSERT_TRUE(info.ok());
  // This is read straight after the submission, while the delay still keeps the tasks in the
  // scheduled set; a slow step put before it could let some of them start.
  EXPECT_EQ(info->scheduled, 20);  // held back 8 s each

  ASSERT_TRUE(OrdersSettled(20, 90s)) << server_->Output();
  // OrdersSettled also counts failed orders, so success and the stored text are checked
  // separately.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_order WHERE status = 1 AND title_cn_end = '模型写的标题'"), 20);
  // Twenty orders make exactly twenty model calls, so a repeated or retried call would show up
  // here.
  EXPECT_EQ(providers_.requests().size(), 20u);
  // The data field is a string that itself holds JSON, hence the second parse. task1 counts the
  // finished orders.
  EXPECT_EQ(json::parse(Call("FetchStaticData")["data"].get<std::string>())["task1"], 20);

  json exported = Call("Export_title_order");
  ASSERT_EQ(exported["message"], "操作成功");
  auto rows = platform::XlsxReader::Open(exported["file"].get<std::string>())->ReadFirstSheet();
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 20u);
  // Rows and columns count from zero and there is no header, so row 19 is the twentieth order.
  // Column 1 is its model number and column 3 the written title.
  EXPECT_EQ((*rows)[19][1], "M20");
  EXPECT_EQ((*rows)[19][3], "模型写的标题");

  // Five photos, JPEG and PNG, to Doubao on Ark and to the OpenAI-compatible endpoint.
  const fs::path photos = folder_.path() / "photos";
  for (const char* name : {"p1.jpg", "p2.JPG", "p3.png", "p4.jpeg", "p5.PNG"}) WritePhoto(photos / name, 640, 480);
  // Drops the twenty text requests, so that the split further down sees only photo requests.
  providers_.ClearRequests();
  Choose(702, "7");  // a kind-3 channel clears both: the photo channel is chosen next
  Choose(701, "7");
  ASSERT_EQ(
      Call("DeliverTitleJob", {{"title_type", "2"}, {"image_path", photos.string()}, {"prompt", "看图"}})["message"],
      "任务提交成功");
  // The channel changes while the first five photo orders may still be waiting. The five and five
  // split below holds only if each order keeps the channel it was submitted with.
  Choose(201, "2");
  ASSERT_EQ(
      Call("DeliverTitleJob", {{"title_type", "2"}, {"image_path", photos.string()}, {"prompt", "看图"}})["message"],
      "任务提交成功");
  // The total is 20 sheet orders plus two photo jobs of 5 each.
  ASSERT_TRUE(OrdersSettled(30, 90s)) << server_->Output();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_order WHERE status = 1"), 30);
  std::vector<fakes::ProviderRequest> ark, compat;
  // A position of 0 means the path starts with /ark/; requests with another path count as the
  // compatible endpoint.
  for (const auto& r : providers_.requests()) (r.path.find("/ark/") == 0 ? ark : compat).push_back(r);
  ASSERT_EQ(ark.size(), 5u);
  ASSERT_EQ(compat.size(), 5u);
  EXPECT_EQ(compat[0].path, "/compat/v1/chat/completions");
  // Two of the five photos are PNG, p3.png and p5.PNG, so the upper-case suffix has to be
  // recognised as well.
  ExpectPictures(ark, 2);
  ExpectPictures(compat, 2);
  // The server was started with use_proxy 0, so the proxy must have seen nothing.
  EXPECT_EQ(proxy_.forwarded(), 0);
}

TEST_F(AiTitleFlowTest, PhotoTitlesGoThroughTheLocalProxyWhenAsked) {
  Start(true);
  ASSERT_EQ(Call("Tongbu_model_1")["message"], "同步成功");
  ASSERT_EQ(Call("Tongbu_model_2")["message"], "同步成功");
  Choose(201, "2");
  const fs::path photos = folder_.path() / "photos";
  // Neither side is 200 and the photo is not square, so the 200 x 200 check proves that the
  // picture was resized.
  for (const char* name : {"a.jpg", "b.png"}) WritePhoto(photos / name, 300, 500);
  ASSERT_EQ(
      Call("DeliverTitleJob", {{"title_type", "2"}, {"image_path", photos.string()}, {"prompt", "看图"}})["message"],
      "任务提交成功");
  ASSERT_TRUE(OrdersSettled(2, 60s)) << server_->Output();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_order WHERE status = 1"), 2);
  // One forwarded request for each photo shows that neither call went around the proxy.
  EXPECT_EQ(proxy_.forwarded(), 2);
  ExpectPictures(providers_.requests(), 1);
}

}  // namespace
}  // namespace quvix::testing
