// AI title and image orders through the real program, its end mid-call included: each order is
// claimed before its provider call, so a program killed or stopped while the provider holds its
// answer never calls (or pays) twice; the seller re-runs what was interrupted.
#include <csignal>

#include "fakes/fake_ai_providers.h"
#include "fakes/fake_image_providers.h"
#include "integration/batch_fixture.h"
#include "integration/queue_helpers.h"
#include "integration/server_process.h"
#include "models/lifecycle.h"
#include "tools/ai_channel.h"

namespace quvix::testing {
namespace {

using nlohmann::json;
constexpr int kPort = 28883;
constexpr int kRedisDb = 10;  // a folder named 2 to 10 must match its Redis database
constexpr const char* kTitleKey = "sk-title-0123456789abcdef";

enum class OrderKind { Title, Image };

std::string TableOf(OrderKind kind) { return kind == OrderKind::Title ? "fa_title_order" : "fa_image_ai_order"; }

class AiOrderProcessTest : public ::testing::Test {
 protected:
  AiOrderProcessTest() : db_(TestDbOptions()) {
    platform::KvOptions kv = TestKvOptions();
    kv.db = kRedisDb;
    kv_.emplace(kv);
  }

  void SetUp() override {
    ASSERT_TRUE(kv_->Command({"FLUSHDB"}).ok());
    for (const char* table :
         {"fa_ai_pt", "fa_title_bigmodel", "fa_temp_order_mb", "fa_title_order", "fa_image_ai_order"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_config WHERE title IN ('title_ini', 'image_ini')").ok());
    Start();
    if (HasFatalFailure()) return;
    AddChannels();
  }

  // Short leases, so a task whose program ended comes back within seconds of the restart; a
  // long call timeout, so a held answer outlasts the program's own wait at a stop.
  void Start() {
    server_.reset();
    ServerExtras extras;
    extras.sections =
        "endpoints:\n  ark: " + images_.ark() + "\n  openai_compat: " + images_.openai() +
        "\n  providers:\n    deepseek: " + titles_.base("deepseek") +
        "\nhttp:\n  connect_timeout_s: 2\n  timeout_s: 60\nqueue:\n  lease_s: 4\n  heartbeat_s: 1\n  recover_s: 2\n";
    server_ =
        std::make_unique<ServerProcess>(std::to_string(kRedisDb), ServerConfig{.redis_db = kRedisDb, .sseport = kPort},
                                        folder_.path() / "program", extras);
    ASSERT_TRUE(server_->WaitUntilServing(kPort)) << server_->Output();
    token_ = server_->Token();
  }

  // A text-title channel on a deepseek platform and an image channel on Ark, keys sealed under the
  // program's own key file, both chosen in the settings.
  void AddChannels() {
    auto box = platform::SecretBox::FromKeyFile(server_->dir() / "secret.key");
    ASSERT_TRUE(box.ok()) << box.error();
    ASSERT_TRUE(
        db_.Insert(
               "fa_ai_pt",
               {{"ptlx", int64_t{1}}, {"ptname", "deepseek"}, {"apikey", box->Seal(kTitleKey)}, {"status", int64_t{1}}})
            .ok());
    ASSERT_TRUE(db_.Insert("fa_ai_pt", {{"ptlx", int64_t{tools::kPlatformArk}},
                                        {"ptname", "doubao"},
                                        {"apikey", box->Seal(fakes::FakeImageProviders::kArkKey)},
                                        {"status", int64_t{1}}})
                    .ok());
    const int64_t title_row = AddChannel(101, 1, 1, "deepseek-chat");
    const int64_t image_row = AddChannel(401, tools::kPlatformArk, 3, "doubao-seededit-3-0-i2i");
    ASSERT_EQ(Call("SaveTitleSettings", {{"channel_id", std::to_string(title_row)}})["message"], "保存成功");
    ASSERT_EQ(Call("SaveImageSettings", {{"channel_id", std::to_string(image_row)}})["message"], "保存成功");
  }

  int64_t AddChannel(int64_t channel_id, int ptlx, int lx, const std::string& model) {
    auto inserted = db_.Insert("fa_title_bigmodel", {{"channel_id", channel_id},
                                                     {"ptlx", int64_t{ptlx}},
                                                     {"lx", int64_t{lx}},
                                                     {"modelname", model},
                                                     {"status", int64_t{1}}});
    EXPECT_TRUE(inserted.ok());
    return inserted.ok() ? static_cast<int64_t>(inserted->insert_id) : 0;
  }

  json Call(const std::string& method, const json& args = json::object()) {
    return testing::Call(kPort, token_, method, args);
  }

  // A job of two orders of the kind.
  void Submit(OrderKind kind) {
    const fs::path sheet = WriteSheet(folder_.path() / "job.xlsx", {{"A1", "第一件"}, {"A2", "第二件"}});
    json answer;
    if (kind == OrderKind::Title) {
      answer = Call("DeliverTitleJob",
                    {{"title_type", "1"}, {"excel_path", sheet.string()}, {"prompt", "改写"}, {"ratio", "0.5"}});
    } else {
      for (const char* name : {"A1.jpg", "A2.jpg"}) WritePhoto(photos() / name, 40, 30);
      answer = Call("DeliverImageJob", {{"image_path", photos().string()},
                                        {"excel_path", sheet.string()},
                                        {"prompt", "白底"},
                                        {"ratio", "0.5"},
                                        {"width", "64"},
                                        {"height", "48"}});
    }
    ASSERT_EQ(answer["message"], "任务提交成功") << answer.dump();
  }

  fs::path photos() const { return folder_.path() / "photos"; }

  void Hold(OrderKind kind) {
    if (kind == OrderKind::Title) titles_.SetReply(fakes::ProviderReply::Hang);
    else images_.SetMode(fakes::ImageProvider::Ark, fakes::ProviderMode::Hang);
  }

  void Answer(OrderKind kind) {
    if (kind == OrderKind::Title) titles_.SetReply(fakes::ProviderReply::Content, "生成的标题");
    else images_.SetMode(fakes::ImageProvider::Ark, fakes::ProviderMode::Accept);
    titles_.Release();
    images_.Release();
  }

  size_t Calls(OrderKind kind) const {
    return kind == OrderKind::Title ? titles_.requests().size() : images_.calls_to(fakes::ImageProvider::Ark).size();
  }

  int64_t Count(const std::string& sql) {
    auto rows = db_.Query(sql);
    return rows && !rows->empty() ? rows->front().Int("n") : -1;
  }

  bool WaitForStatus(OrderKind kind, int status, int64_t orders, std::chrono::seconds wait) {
    const std::string sql = "SELECT COUNT(*) AS n FROM " + TableOf(kind) + " WHERE status = " + std::to_string(status);
    return WaitUntil([&] { return Count(sql) == orders; }, wait);
  }

  std::vector<std::string> SavedPictures() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(photos() / "ai_images", ec))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fakes::FakeAiProviders titles_;
  fakes::FakeImageProviders images_;
  TempFolder folder_{"quvix-ai-orders"};
  platform::DbPool db_;
  std::optional<platform::Kv> kv_;
  std::unique_ptr<ServerProcess> server_;
  std::string token_;
};

struct EndedMidCall {
  const char* name;
  OrderKind kind;
  bool crash;  // SIGKILL, else SIGTERM
};

class AiOrderEndedMidCall : public AiOrderProcessTest, public ::testing::WithParamInterface<EndedMidCall> {};

TEST_P(AiOrderEndedMidCall, NeverCallsTheProviderAgainAndTheSellerReRunsTheOrders) {
  const EndedMidCall& c = GetParam();
  const models::AiOrderKind kind = c.kind == OrderKind::Title ? models::AiOrderKind::Title : models::AiOrderKind::Image;
  Hold(c.kind);
  Submit(c.kind);
  ASSERT_TRUE(WaitUntil([&] { return Calls(c.kind) == 2; }, 60s)) << server_->Output();
  ASSERT_TRUE(WaitForStatus(c.kind, models::AiOrderRunning(kind), 2, 10s));
  if (c.crash) server_->Kill();
  else ASSERT_NE(server_->Stop(), -1) << "the program did not end after SIGTERM";
  Answer(c.kind);
  Start();

  // The tasks come back; each order is settled interrupted, with its reason, and nothing is asked again.
  ASSERT_TRUE(WaitForStatus(c.kind, models::kAiOrderInterrupted, 2, 90s)) << server_->Output();
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM " + TableOf(c.kind) + " WHERE title_cn_end = '" +
                  models::kAiOrderInterruptedReason + "'"),
            2);
  EXPECT_EQ(Calls(c.kind), 2u);
  EXPECT_TRUE(SavedPictures().empty());

  // The seller's explicit re-run asks once more per order; a re-run of done orders asks nothing.
  auto rows = db_.Query("SELECT id FROM " + TableOf(c.kind) + " ORDER BY id");
  ASSERT_TRUE(rows.ok());
  std::string ids;
  for (const auto& row : *rows) ids += (ids.empty() ? "" : ",") + row.Text("id");
  const std::string rerun = c.kind == OrderKind::Title ? "Submit_title_order_again" : "Submit_image_order_again";
  EXPECT_EQ(Call(rerun, {{"ids", ids}})["message"], "任务重新提交成功，本次数量2");
  ASSERT_TRUE(WaitForStatus(c.kind, models::kAiOrderDone, 2, 90s)) << server_->Output();
  EXPECT_EQ(Calls(c.kind), 4u);
  EXPECT_EQ(Call(rerun, {{"ids", ids}})["message"], "当前选择的列表里没有有效的任务数据");
  if (c.kind == OrderKind::Image) {
    const auto saved = SavedPictures();
    ASSERT_EQ(saved.size(), 2u);  // one each, no "_2"
    for (size_t i = 0; i < saved.size(); ++i)
      EXPECT_EQ(saved[i], "A" + std::to_string(i + 1) + "_" + (*rows)[i].Text("id") + ".png");
  } else {
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_title_order WHERE title_cn_end = '生成的标题'"), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(KindAndSignal, AiOrderEndedMidCall,
                         ::testing::Values(EndedMidCall{"TitlesKilled", OrderKind::Title, true},
                                           EndedMidCall{"TitlesStopped", OrderKind::Title, false},
                                           EndedMidCall{"ImagesKilled", OrderKind::Image, true},
                                           EndedMidCall{"ImagesStopped", OrderKind::Image, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(AiOrderProcessTest, CancellingTitlesLeavesQueuedImageOrdersRunning) {
  Submit(OrderKind::Image);
  Submit(OrderKind::Title);
  EXPECT_EQ(Call("CancelCreateTitleTask")["message"], "请等待几秒，任务将自动取消");
  ASSERT_TRUE(WaitForStatus(OrderKind::Image, models::kAiOrderDone, 2, 60s)) << server_->Output();
  EXPECT_EQ(Calls(OrderKind::Image), 2u);
  EXPECT_EQ(SavedPictures().size(), 2u);
  // The title orders were dropped with their queue and wait untouched.
  EXPECT_EQ(Calls(OrderKind::Title), 0u);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_title_order WHERE status = 0"), 2);
}

TEST_F(AiOrderProcessTest, APictureDeclaringAHugeCanvasFailsItsOrderWithoutBeingDecoded) {
  images_.SetMode(fakes::ImageProvider::Ark, fakes::ProviderMode::HugeCanvas);
  Submit(OrderKind::Image);
  ASSERT_TRUE(WaitForStatus(OrderKind::Image, models::kImageOrderFetchFailed, 2, 60s)) << server_->Output();
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_image_ai_order WHERE title_cn_end = '图片尺寸过大: 30000×30000'"), 2);
  EXPECT_TRUE(SavedPictures().empty());
  // Decoding 30000 x 30000 would take 2.7 GB; the program never came near.
  const int64_t peak_kb = server_->PeakResidentKb();
  ASSERT_GT(peak_kb, 0);
  EXPECT_LT(peak_kb, 512 * 1024) << "peak resident memory " << peak_kb << " kB";
}

}  // namespace
}  // namespace quvix::testing
