// The vendor service built in (the default) and run as quvix_vendor: the AI catalogue copied
// with no outside host, hand-made channels beside it, and the draft box reworked and published
// against the fake ERP alone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "fakes/fake_erp.h"
#include "handlers/create_title_processor.h"
#include "integration/ai_title_fixture.h"
#include "integration/batch_fixture.h"
#include "integration/server_process.h"
#include "vendor/catalogue.h"

namespace quvix::testing {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

class BuiltInCatalogueTest : public AiTitleTest {
 protected:
  BuiltInCatalogueTest() { settings_.endpoints.vendor = "builtin"; }

  platform::Row RunTextJob(int64_t channel_row) {
    EXPECT_EQ(Call("SaveTitleSettings", {{"channel_id", std::to_string(channel_row)}})["message"], "保存成功");
    const fs::path sheet = WriteSheet(folder_.path() / "one.xlsx", {{"M1", "夏季渔夫帽"}});
    EXPECT_EQ(Call("DeliverTitleJob", TextJob(sheet))["message"], "任务提交成功");
    const int64_t id = Count("SELECT MAX(id) FROM fa_title_order");
    handlers::CreateTitleProcessor processor(*context_);
    EXPECT_TRUE(processor.ProcessTask(TitleTask("txt_title", id)).ok());
    return db_.Query("SELECT * FROM fa_title_order WHERE id = ?", {id})->front();
  }
};

TEST_F(BuiltInCatalogueTest, SyncOnAFreshDatabaseFillsBothListsAndTheTitleWorkerCallsTheChannel) {
  const auto catalogue = vendor::LoadCatalogue("").value();
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    EXPECT_EQ(json(Call("Tongbu_model_1")), (json{{"status", 1}, {"message", "同步成功"}}));
    EXPECT_EQ(json(Call("Tongbu_model_2")), (json{{"status", 1}, {"message", "同步成功"}}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_ai_pt"), static_cast<int64_t>(catalogue.platforms.size()));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_bigmodel"), static_cast<int64_t>(catalogue.channels.size()));
  }
  const json text_side = Call("FetchList_bigmodels_select");
  ASSERT_EQ(text_side["status"], 1);
  EXPECT_EQ(text_side["data"].size(), catalogue.platforms.size());
  const json image_side = Call("FetchList_bigmodels_image_select");
  ASSERT_EQ(image_side["status"], 1);
  size_t image_channels = 0;
  for (const auto& p : image_side["data"])
    if (p["bigmodels"].is_array()) image_channels += p["bigmodels"].size();
  EXPECT_GE(image_channels, 2u);

  ASSERT_EQ(Call("SaveApiKeySettings", {{"ptlx", "1"}, {"apikey", "sk-test-0123456789abcdef"}})["status"], 1);
  providers_.SetReply(fakes::ProviderReply::Content, "新款夏季渔夫帽");
  const platform::Row order = RunTextJob(Count("SELECT id FROM fa_title_bigmodel WHERE channel_id = 101"));
  EXPECT_EQ(order.Int("status"), 1);
  EXPECT_EQ(order.Text("title_cn_end"), "新款夏季渔夫帽");
  ASSERT_EQ(providers_.requests().size(), 1u);
  EXPECT_EQ(providers_.requests()[0].path, "/deepseek/chat/completions");
  EXPECT_NE(providers_.requests()[0].body.find("\"deepseek-chat\""), std::string::npos);
}

TEST_F(BuiltInCatalogueTest, AHandMadeChannelIsListedUsedEditedKeptBySyncAndDeleted) {
  ASSERT_EQ(Call("Tongbu_model_1")["status"], 1);
  struct Refusal {
    json args;
    const char* message;
  };
  const Refusal refusals[] = {
      {{{"ptlx", "1"}, {"lx", "1"}, {"modelname", " "}}, "请填写模型名称"},
      {{{"ptlx", "1"}, {"lx", "4"}, {"modelname", "m"}}, "模型类型只能是文生、图生或图生图"},
      {{{"ptlx", "99"}, {"lx", "1"}, {"modelname", "m"}}, "未找到平台信息,请先同步模型1"},
      {{{"id", "424242"}, {"ptlx", "1"}, {"lx", "1"}, {"modelname", "m"}}, "未找到自定义模型"},
  };
  for (const auto& r : refusals) EXPECT_EQ(json(Call("SaveCustomBigmodel", r.args)), (json{{"status", -1}, {"message", r.message}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_bigmodel"), 0);

  ASSERT_EQ(Call("SaveCustomBigmodel", {{"ptlx", "1"}, {"lx", "1"}, {"modelname", "deepseek-v4"}, {"remark", "新模型"}})["message"], "保存成功");
  ASSERT_EQ(Call("SaveCustomBigmodel", {{"ptlx", "7"}, {"lx", "3"}, {"modelname", "seedream-5"}})["message"], "保存成功");
  ASSERT_EQ(Call("Tongbu_model_2")["message"], "同步成功");
  const json mine = Call("FetchList_custom_bigmodels");
  ASSERT_EQ(mine["data"].size(), 2u);
  EXPECT_EQ(mine["data"][0]["channel_id"], 1000000);
  EXPECT_EQ(mine["data"][0]["ptname"], "deepseek");
  EXPECT_EQ(mine["data"][0]["lxname"], "文生");
  EXPECT_EQ(mine["data"][0]["remark"], "新模型");
  EXPECT_EQ(mine["data"][1]["channel_id"], 1000001);
  const int64_t row = mine["data"][0]["id"];

  // Listed with the catalogue's channels and called like them.
  bool listed = false;
  for (const auto& p : Call("FetchList_bigmodels_select")["data"])
    if (p["ptlx"] == 1)
      for (const auto& c : p["bigmodels"]) listed |= c["modelname"] == "deepseek-v4";
  EXPECT_TRUE(listed);
  ASSERT_EQ(Call("SaveApiKeySettings", {{"ptlx", "1"}, {"apikey", "sk-test-0123456789abcdef"}})["status"], 1);
  providers_.SetReply(fakes::ProviderReply::Content, "标题");
  EXPECT_EQ(RunTextJob(row).Int("status"), 1);
  ASSERT_EQ(providers_.requests().size(), 1u);
  EXPECT_NE(providers_.requests()[0].body.find("\"deepseek-v4\""), std::string::npos);

  ASSERT_EQ(Call("SaveCustomBigmodel", {{"id", std::to_string(row)}, {"ptlx", "1"}, {"lx", "1"}, {"modelname", "deepseek-v4.1"}})["message"],
            "保存成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_bigmodel WHERE modelname = 'deepseek-v4.1' AND channel_id = 1000000"), 1);
  // A catalogue channel is not the seller's to edit or delete here.
  const int64_t catalogue_row = Count("SELECT id FROM fa_title_bigmodel WHERE channel_id = 101");
  EXPECT_EQ(Call("DeleteCustomBigmodel", {{"id", std::to_string(catalogue_row)}})["message"], "未找到自定义模型");
  EXPECT_EQ(Call("DeleteCustomBigmodel", {{"id", std::to_string(row)}})["message"], "删除成功");
  EXPECT_EQ(Call("FetchList_custom_bigmodels")["data"].size(), 1u);
}

// quvix_vendor on a free port, stopped with the test.
class VendorProcess {
 public:
  explicit VendorProcess(int port) {
    pid_ = fork();
    if (pid_ == 0) {
      execl(QUVIX_VENDOR_BINARY, "quvix_vendor", "--config", "/nonexistent-but-optional", "--port", std::to_string(port).c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~VendorProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

class BuiltInDraftFlowTest : public ::testing::Test {
 protected:
  static constexpr int kPort = 28893;
  static constexpr int kVendorPort = 28894;
  static constexpr int64_t kShopId = 9301;
  static constexpr const char* kCookie = "dxm_i=builtin; JSESSIONID=BUILTINSECRET";

  BuiltInDraftFlowTest() : db_(TestDbOptions()), kv_(KvOptions()) {}

  static platform::KvOptions KvOptions() {
    platform::KvOptions options = TestKvOptions();
    options.db = 9;
    return options;
  }

  void SetUp() override {
    ASSERT_TRUE(kv_.Command({"FLUSHDB"}).ok());
    for (const char* table : {"fa_shop", "fa_config", "fa_size_mb", "fa_productbox"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    erp_.SetAccount(kCookie, fakes::UserInfoReply("builtin01", 93, {{kShopId, "自有服务店", "pddkj"}}));
  }

  // The program with only the ERP faked; `vendor` empty keeps the default.
  void Start(const std::string& vendor) {
    ServerExtras extras;
    extras.sections = "endpoints:\n  erp: " + erp_.origin() + (vendor.empty() ? "" : "\n  vendor: " + vendor) +
                      "\nhttp:\n  connect_timeout_s: 2\n  timeout_s: 10\n";
    server_ = std::make_unique<ServerProcess>("9", ServerConfig{.redis_db = 9, .sseport = kPort, .threadnum = 3, .db_port = 0, .redis_port = 0, .ui = "none"},
                                              folder_.path(), extras);
    ASSERT_TRUE(server_->WaitUntilServing(kPort)) << server_->Output();
    token_ = server_->Token();
  }

  json Call(const std::string& method, const json& args = json::object()) { return testing::Call(kPort, token_, method, args); }

  int64_t Count(const std::string& sql) {
    auto rows = db_.Query(sql);
    return rows && !rows->empty() ? rows->front().Int("n") : -1;
  }

  bool WaitForCount(const std::string& sql, int64_t want, std::chrono::seconds wait) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
      if (Count(sql) >= want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  static std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(QUVIX_SOURCE_DIR) + "/tests/fixtures/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Shop, drafts pulled, the three templates chosen for every goods, published; answers the
  // listings the fake ERP received.
  std::vector<fakes::ReceivedListing> PublishDraftBox(int drafts) {
    EXPECT_EQ(Call("AddShop", {{"shop_name", ""}, {"shop_type", "0"}})["status"], 1);
    auto placeholder = db_.Query("SELECT id FROM fa_shop WHERE shop_id = 0");
    EXPECT_EQ(Call("SaveShopCkData", {{"id", placeholder->front().Text("id")}, {"cookie", kCookie}})["status"], 1);
    auto shop = db_.Query("SELECT id FROM fa_shop WHERE shop_id = ?", {kShopId});
    EXPECT_EQ(Call("UpdateShopUsedStatus", {{"id", shop->front().Text("id")}, {"isnowused", "1"}})["status"], 1);
    EXPECT_EQ(Call("SaveUploadSettings_yun", {{"public_description_yun", "0"}, {"save_to_draft_yun", "0"}})["status"], 1);

    erp_.drafts().SetDrafts(drafts);
    EXPECT_EQ(Call("PullGoodsNum_draft", {{"shop_id", std::to_string(kShopId)}})["status"], 1);
    EXPECT_EQ(Call("PullGoodsList_draft", {{"shop_id", std::to_string(kShopId)}})["status"], 1);
    EXPECT_TRUE(WaitForCount("SELECT COUNT(*) AS n FROM fa_productbox", drafts, std::chrono::seconds(60)));

    erp_.SetProduct("/api/pddkjProduct/quoteEdit.json", "Q9301", Fixture("quote/temu.json"));
    erp_.drafts().SetCategories({31});
    erp_.drafts().SetSizeTemplates(31, json::array({{{"id", 531}, {"templateName", "帽子尺码"}, {"option1", "Size"}, {"option2", ""},
                                                    {"value1", "S,M"}, {"value2", "[\"S\",\"M\"]"}}}));
    const json module = {{"id", 71}, {"puid", 0}, {"shopId", kShopId}, {"platform", "pddkj"}, {"templateId", 631},
                         {"data", "{\"text\":\"七天无理由退换\"}"}, {"moduleType", "text"}, {"moduleName", "售后说明"}};
    erp_.drafts().SetProductTemplates(json::array({{{"id", 631}, {"name", "售后模板"}, {"platform", "pddkj"}, {"moduleList", json::array({module})}}}));
    EXPECT_EQ(Call("HandleDownload_mb_size_draft")["status"], 1);
    EXPECT_EQ(Call("HandleDownload_mb_product_draft")["status"], 1);
    EXPECT_EQ(Call("AddQuoteTemplate_draft", {{"quote_id", "Q9301"}, {"mb_name", "帽子报价"}, {"method_name", "demo"}})["status"], 1);
    const json lists = Call("FetchList_select_template");
    auto first = [&](const char* kind) { return std::to_string(lists[std::string(kind) + "_data"][0]["id"].get<int64_t>()); };
    EXPECT_EQ(Call("HandleSaveSelectsizemb", {{"is_applyall", "1"}, {"sizemb_id", first("size")}, {"productmb_id", first("product")},
                                             {"quotemb_id", first("quote")}})["status"],
              1);
    EXPECT_EQ(Call("HandlePullGoodsInfo_draft", {{"ids", ""}})["status"], 1);
    EXPECT_TRUE(WaitForCount("SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 4 AND status = 1", drafts,
                             std::chrono::seconds(120)))
        << server_->Output();
    return erp_.listings_at("/api/pddkjProduct/gjg6m6l1q61.json");
  }

  // One Temu listing per goods, each its own draft reworked with the chosen templates.
  void ExpectReworkedListings(const std::vector<fakes::ReceivedListing>& listings, int drafts) {
    ASSERT_EQ(listings.size(), static_cast<size_t>(drafts));
    std::set<std::string> titles;
    for (const auto& l : listings) {
      const json listing = l.Listing();
      EXPECT_EQ(l.entry_name, "choiceSave.txt");
      EXPECT_EQ(l.op, "2");
      EXPECT_EQ(listing["op"], 2);
      EXPECT_EQ(listing["shopId"], std::to_string(kShopId));
      titles.insert(listing["productName"].get<std::string>());
      EXPECT_EQ(listing["sizeTemplateIds"], "[5]");  // the quote template's size chart fields
      EXPECT_EQ(listing["sizeCharts"], "[]");
      EXPECT_EQ(listing["customizedTechnologyReq"], "CT");
      const json variants = json::parse(listing["variationListStr"].get<std::string>());
      ASSERT_EQ(variants.size(), 4u);  // two colours in the size template's two sizes
      EXPECT_EQ(variants[0]["option2"], "S");
      EXPECT_EQ(variants[1]["option2"], "M");
      const json floors = json::parse(listing["description"].get<std::string>());
      ASSERT_EQ(floors.size(), 2u);
      EXPECT_EQ(floors[1]["key"], "售后说明");
      EXPECT_EQ(floors[1]["contentList"][0]["text"], "七天无理由退换");
      EXPECT_EQ(listing["mainImage"].get<std::string>().substr(0, 20), "https://img.example/");
    }
    EXPECT_EQ(titles.size(), static_cast<size_t>(drafts));
  }

  fakes::FakeErp erp_;
  platform::DbPool db_;
  platform::Kv kv_;
  TempFolder folder_{"quvix-builtin-drafts"};
  std::unique_ptr<ServerProcess> server_;
  std::string token_;
};

TEST_F(BuiltInDraftFlowTest, AFreshInstallReworksAndPublishesTheDraftBoxWithNoOutsideVendor) {
  Start("");
  ExpectReworkedListings(PublishDraftBox(12), 12);
  EXPECT_EQ(Call("FetchList_order_draft", {{"hd_order_status1", "5"}, {"hd_order_status2", "2"}})["total"], 12);
}

TEST_F(BuiltInDraftFlowTest, ATeamsQuvixVendorDoesTheSameOverHttp) {
  VendorProcess vendor(kVendorPort);
  Start("http://127.0.0.1:" + std::to_string(kVendorPort));
  ExpectReworkedListings(PublishDraftBox(5), 5);
}

}  // namespace
}  // namespace quvix::testing
