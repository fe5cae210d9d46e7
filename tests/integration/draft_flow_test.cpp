// The draft box end to end through the real program: a shop's drafts pulled page by page, given
// templates, and sent through reading, the vendor service and the upload, as the page drives it.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <set>

#include "fakes/fake_erp.h"
#include "fakes/fake_vendor_draft.h"
#include "integration/batch_fixture.h"
#include "integration/seller_desk.h"
#include "integration/server_process.h"

namespace quvix::testing {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

class DraftFlowTest : public ::testing::Test {
 protected:
  static constexpr int kPort = 28896;
  static constexpr int64_t kShopId = 9201;
  static constexpr const char* kCookie = "dxm_i=drafts; JSESSIONID=DRAFTSECRET";

  DraftFlowTest() : db_(TestDbOptions()), kv_(KvOptions()) {}

  static platform::KvOptions KvOptions() {
    platform::KvOptions options = TestKvOptions();
    options.db = 9;
    return options;
  }

  void SetUp() override {
    ASSERT_TRUE(kv_.Command({"FLUSHDB"}).ok());
    for (const char* table : {"fa_shop", "fa_config", "fa_size_mb", "fa_productbox"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    extras_.sections = "endpoints:\n  erp: " + erp_.origin() + "\n  vendor: " + vendor_.origin() +
                       "\nhttp:\n  connect_timeout_s: 2\n  timeout_s: 10\nqueue:\n  lease_s: 3\n  heartbeat_s: 1\n  recover_s: 1\n";
    erp_.SetAccount(kCookie, fakes::UserInfoReply("draft01", 92, {{kShopId, "草稿店", "pddkj"}}));
    Start();
  }

  void Start() {
    server_.reset();
    server_ = std::make_unique<ServerProcess>("9", ServerConfig{.redis_db = 9, .sseport = kPort, .threadnum = 3, .db_port = 0, .redis_port = 0, .ui = "none"}, folder_.path(), extras_);
    ASSERT_TRUE(server_->WaitUntilServing(kPort)) << server_->Output();
    token_ = server_->Token();
  }

  json Call(const std::string& method, const json& args = json::object()) { return testing::Call(kPort, token_, method, args); }

  int64_t Count(const std::string& sql) {
    auto rows = db_.Query(sql);
    return rows && !rows->empty() ? rows->front().Int("n") : -1;
  }

  // Polls until the count reaches `want` (false after `wait`).
  bool WaitForCount(const std::string& sql, int64_t want, std::chrono::seconds wait) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
      if (Count(sql) >= want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // The shop switched on through its pasted cookie, publishing straight away.
  void PrepareShop() {
    ASSERT_EQ(Call("AddShop", {{"shop_name", ""}, {"shop_type", "0"}})["status"], 1);
    auto placeholder = db_.Query("SELECT id FROM fa_shop WHERE shop_id = 0");
    ASSERT_TRUE(placeholder && !placeholder->empty());
    ASSERT_EQ(Call("SaveShopCkData", {{"id", placeholder->front().Text("id")}, {"cookie", kCookie}})["status"], 1);
    auto shop = db_.Query("SELECT id FROM fa_shop WHERE shop_id = ?", {kShopId});
    ASSERT_TRUE(shop && !shop->empty());
    ASSERT_EQ(Call("UpdateShopUsedStatus", {{"id", shop->front().Text("id")}, {"isnowused", "1"}})["status"], 1);
    ASSERT_EQ(Call("SaveUploadSettings_yun", {{"public_description_yun", "0"}, {"save_to_draft_yun", "0"}})["status"], 1);
  }

  // Counts, pulls and waits for every draft to reach the goods box; answers the seconds it took.
  double PullDraftBox(int drafts) {
    erp_.drafts().SetDrafts(drafts);
    EXPECT_EQ(Call("PullGoodsNum_draft", {{"shop_id", std::to_string(kShopId)}})["status"], 1);
    const auto start = Clock::now();
    EXPECT_EQ(Call("PullGoodsList_draft", {{"shop_id", std::to_string(kShopId)}})["message"], "操作成功,请手动刷新界面");
    EXPECT_TRUE(WaitForCount("SELECT COUNT(*) AS n FROM fa_productbox", drafts, std::chrono::seconds(60)));
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // A quote template (the ERP's model product) and the size and product templates of the shop.
  std::map<std::string, int64_t> Templates() {
    erp_.SetProduct("/api/pddkjProduct/quoteEdit.json", "Q9201", SellerDeskFixture("quote/temu.json"));
    erp_.drafts().SetCategories({31});
    erp_.drafts().SetSizeTemplates(31, json::array({{{"id", 531}, {"templateName", "尺码"}, {"option1", "Size"}, {"option2", ""},
                                                    {"value1", "S"}, {"value2", "[\"S\"]"}}}));
    erp_.drafts().SetProductTemplates(json::array({{{"id", 631}, {"name", "产品"}, {"platform", "pddkj"}, {"moduleList", json::array()}}}));
    EXPECT_EQ(Call("HandleDownload_mb_size_draft")["status"], 1);
    EXPECT_EQ(Call("HandleDownload_mb_product_draft")["status"], 1);
    EXPECT_EQ(Call("AddQuoteTemplate_draft", {{"quote_id", "Q9201"}, {"mb_name", "报价"}, {"method_name", "flow"}})["status"], 1);
    json lists = Call("FetchList_select_template");
    std::map<std::string, int64_t> ids;
    for (const char* kind : {"size", "product", "quote"}) {
      const json& list = lists[std::string(kind) + "_data"];
      ids[kind] = list.is_array() && !list.empty() ? list[0]["id"].get<int64_t>() : 0;
    }
    return ids;
  }

  static std::string SellerDeskFixture(const std::string& name) {
    std::ifstream in(std::string(QUVIX_SOURCE_DIR) + "/tests/fixtures/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fakes::FakeErp erp_;
  fakes::FakeVendorDraft vendor_;
  platform::DbPool db_;
  platform::Kv kv_;
  ServerExtras extras_;
  TempFolder folder_{"quvix-drafts"};
  std::unique_ptr<ServerProcess> server_;
  std::string token_;
};

TEST_F(DraftFlowTest, SixHundredAndOneDraftsArePulledOnceGivenTemplatesAndPublished) {
  PrepareShop();
  ProgressLog progress(kPort, token_);
  erp_.drafts().SetOverlap(10);
  const double pull_s = PullDraftBox(601);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT goods_id) AS n FROM fa_productbox"), 601);
  EXPECT_TRUE(progress.WaitForLines("[YUNUP]： 店铺：9201 【读取草稿箱列表】--读取成功--总页码：3", 3, std::chrono::seconds(20)));
  EXPECT_EQ(erp_.drafts().list_forms().size(), 4u);  // the count and three pages

  auto t = Templates();
  ASSERT_EQ(Call("HandleSaveSelectsizemb", {{"is_applyall", "1"}, {"quotemb_id", std::to_string(t["quote"])}})["status"], 1);
  auto some = db_.Query("SELECT id FROM fa_productbox ORDER BY id LIMIT 100");
  std::string ids;
  for (const auto& row : *some) ids += (ids.empty() ? "" : ",") + row.Text("id");
  ASSERT_EQ(Call("HandleSaveSelectsizemb", {{"ids", ids}, {"sizemb_id", std::to_string(t["size"])},
                                            {"productmb_id", std::to_string(t["product"])}, {"quotemb_id", std::to_string(t["quote"])}})["status"],
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 1"), 601);

  const auto start = Clock::now();
  ASSERT_EQ(Call("HandlePullGoodsInfo_draft", {{"ids", ""}}), (json{{"status", 1}, {"message", "操作成功"}}));
  ASSERT_TRUE(WaitForCount("SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 4", 601, std::chrono::seconds(300)))
      << Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 4");
  const double publish_s = std::chrono::duration<double>(Clock::now() - start).count();
  std::cout << "draft box: 601 drafts, 3 page tasks pulled in " << pull_s << " s; 1803 step tasks done in " << publish_s << " s"
            << std::endl;
  RecordProperty("pull_seconds", std::to_string(pull_s));
  RecordProperty("publish_seconds", std::to_string(publish_s));

  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE status = 1 AND is_pullok = 3"), 601);
  const std::vector<std::string> keys = {"shop_id", "goods_id", "goods_title", "source_txt", "size_value2", "product_value2",
                                         "size_template_ids", "size_charts", "customized_technology_req", "savetodraft", "id"};
  auto asked = vendor_.requests();
  ASSERT_EQ(asked.size(), 601u);
  std::set<int64_t> vendor_rows, posted_rows;
  size_t sized = 0;
  for (const auto& r : asked) {
    EXPECT_EQ(r.keys, keys);
    EXPECT_EQ(r.path, "/index.php/api/flow/applymoban_remote");
    json body = r.Body();
    vendor_rows.insert(body["id"].get<int64_t>());
    if (body["size_value2"] == "[\"S\"]") ++sized;
  }
  EXPECT_EQ(vendor_rows.size(), 601u);
  EXPECT_EQ(sized, 100u);
  auto posted = erp_.listings_at("/api/pddkjProduct/gjg6m6l1q61.json");
  ASSERT_EQ(posted.size(), 601u);
  for (const auto& l : posted) {
    EXPECT_EQ(l.op, "2");
    posted_rows.insert(l.Listing()["row_id"].get<int64_t>());
  }
  EXPECT_EQ(posted_rows, vendor_rows);
  EXPECT_TRUE(progress.WaitForLines("[YUNUP]： 店铺：9201 任务进行中,已完成100个任务...", 17, std::chrono::seconds(10)));
  json done = Call("FetchList_order_draft", {{"hd_order_status1", "5"}, {"hd_order_status2", "2"}});
  EXPECT_EQ(done["total"], 601);
}

TEST_F(DraftFlowTest, AProgramKilledWhileUploadsAreInFlightPostsNoGoodsTwice) {
  PrepareShop();
  PullDraftBox(30);
  auto t = Templates();
  ASSERT_EQ(Call("HandleSaveSelectsizemb", {{"is_applyall", "1"}, {"quotemb_id", std::to_string(t["quote"])}})["status"], 1);
  erp_.SetListingReply(fakes::ListingReply::Hang);
  ASSERT_EQ(Call("HandlePullGoodsInfo_draft")["status"], 1);
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (erp_.listings().size() < 3 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GE(erp_.listings().size(), 3u);
  server_->Kill();
  erp_.SetListingReply(fakes::ListingReply::Accept);
  Start();
  ASSERT_TRUE(WaitForCount("SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 4 OR (step_status = 3 AND status = 2)", 30,
                           std::chrono::seconds(120)));
  std::map<int64_t, int> posts;
  for (const auto& l : erp_.listings()) ++posts[l.Listing()["row_id"].get<int64_t>()];
  for (const auto& [row, times] : posts) EXPECT_EQ(times, 1) << "goods box row " << row;
  const int64_t unknown = Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE status = 2");
  EXPECT_GE(unknown, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE status = 1") + unknown, 30);
}

}  // namespace
}  // namespace quvix::testing
