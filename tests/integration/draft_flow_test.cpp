// The draft box end to end through the real program: a shop's drafts pulled page by page, given
// templates, and sent through reading, the vendor service and the upload, as the page drives it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include "support/build_paths.h"

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "fakes/fake_erp.h"
#include "fakes/fake_vendor_draft.h"
#include "integration/batch_fixture.h"
#include "integration/seller_desk.h"
#include "integration/server_process.h"

namespace quvix::testing {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Tests build up state in a fixed order: Prepare clears the stores and starts the program,
// PrepareShop switches the shop on, PullDraftBox fills fa_productbox, and Templates returns the
// ids to assign. Each relies on rows left by the one before. Results are read from the tables and
// the fakes, because the program goes on working after a call has answered.
class DraftFlowTest : public ::testing::Test {
 protected:
  static constexpr int kPort = 28896;
  static constexpr int64_t kShopId = 9201;
  static constexpr const char* kCookie = "dxm_i=drafts; JSESSIONID=DRAFTSECRET";

  DraftFlowTest() : db_(TestDbOptions()), kv_(KvOptions()) {}

  // Database 9 has to match the redis_db given to the program in Start; otherwise FLUSHDB in
  // Prepare would clear a different database from the one the program works in.
  static platform::KvOptions KvOptions() {
    platform::KvOptions options = TestKvOptions();
    options.db = 9;
    return options;
  }

  void SetUp() override { Prepare(vendor_.origin()); }

  // Empty Redis and tables, the seller's account, and the program started with this vendor
  // address ("" keeps the default, the built-in service).
  void Prepare(const std::string& vendor) {
    // Clearing comes before Start, so the program does not come up on tasks or rows left by an
    // earlier test.
    ASSERT_TRUE(kv_.Command({"FLUSHDB"}).ok());
    for (const char* table : {"fa_shop", "fa_config", "fa_size_mb", "fa_productbox"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    // With an empty vendor the whole line is left out rather than written blank. The lease,
    // heartbeat and recovery times are a few seconds at most, so a task held by a killed program
    // can come back well inside the 120 s the kill test waits.
    extras_.sections =
        "endpoints:\n  erp: " + erp_.origin() + (vendor.empty() ? "" : "\n  vendor: " + vendor) +
        "\nhttp:\n  connect_timeout_s: 2\n  timeout_s: 10\nqueue:\n  lease_s: 3\n  heartbeat_s: 1\n  recover_s: 1\n";
    erp_.SetAccount(kCookie, fakes::UserInfoReply("draft01", 92, {{kShopId, "草稿店", "pddkj"}}));
    Start();
  }

  void Start() {
    // The old process has to go first: make_unique runs before the assignment releases the
    // previous pointer, so without this reset two programs would want the same port and data at
    // once.
    server_.reset();
    server_ = std::make_unique<ServerProcess>(
        "9", ServerConfig{.redis_db = 9, .sseport = kPort, .threadnum = 3, .db_port = 0, .redis_port = 0, .ui = "none"},
        folder_.path(), extras_);
    ASSERT_TRUE(server_->WaitUntilServing(kPort)) << server_->Output();
    // Read again after each start, because Call sends this token and the kill test replaces the
    // process it came from.
    token_ = server_->Token();
  }

  json Call(const std::string& method, const json& args = json::object()) {
    return testing::Call(kPort, token_, method, args);
  }

  // The query has to name its column n. A failed or empty query gives -1, which matches no
  // expected count, so a database error is not mistaken for zero rows.
  int64_t Count(const std::string& sql) {
    auto rows = db_.Query(sql);
    return rows && !rows->empty() ? rows->front().Int("n") : -1;
  }

  // Polls until the count reaches `want` (false after `wait`).
  bool WaitForCount(const std::string& sql, int64_t want, std::chrono::seconds wait) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
      // The test is "at least", so an overshoot also ends the wait. Where the exact number
      // matters, a separate Count follows.
      if (Count(sql) >= want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // The shop switched on through its pasted cookie, publishing straight away.
  void PrepareShop() {
    // The shop is added without a name and first appears as a row with shop_id 0. Saving the
    // cookie against that row's id is what makes shop 9201 turn up in the next query. The later
    // calls take the table's id, not the shop id.
    ASSERT_EQ(Call("AddShop", {{"shop_name", ""}, {"shop_type", "0"}})["status"], 1);
    auto placeholder = db_.Query("SELECT id FROM fa_shop WHERE shop_id = 0");
    ASSERT_TRUE(placeholder && !placeholder->empty());
    ASSERT_EQ(Call("SaveShopCkData", {{"id", placeholder->front().Text("id")}, {"cookie", kCookie}})["status"], 1);
    auto shop = db_.Query("SELECT id FROM fa_shop WHERE shop_id = ?", {kShopId});
    ASSERT_TRUE(shop && !shop->empty());
    ASSERT_EQ(Call("UpdateShopUsedStatus", {{"id", shop->front().Text("id")}, {"isnowused", "1"}})["status"], 1);
    // With save_to_draft_yun at 0 the goods are published instead of being kept as drafts at the
    // ERP, which is why the uploads are later expected to carry op 2.
    ASSERT_EQ(Call("SaveUploadSettings_yun", {{"public_description_yun", "0"}, {"save_to_draft_yun", "0"}})["status"],
              1);
  }

  // Counts, pulls and waits for every draft to reach the goods box; answers the seconds it took.
  double PullDraftBox(int drafts) {
    // The fake must know the number of drafts before the program asks for the count. The clock
    // starts after that call, so the result covers the list pull and the storing of rows, to
    // within the 200 ms poll. Checks are EXPECT here because ASSERT cannot be used in a function
    // that returns a value.
    erp_.drafts().SetDrafts(drafts);
    EXPECT_EQ(Call("PullGoodsNum_draft", {{"shop_id", std::to_string(kShopId)}})["status"], 1);
    const auto start = Clock::now();
    EXPECT_EQ(Call("PullGoodsList_draft", {{"shop_id", std::to_string(kShopId)}})["message"],
              "操作成功,请手动刷新界面");
    EXPECT_TRUE(WaitForCount("SELECT COUNT(*) AS n FROM fa_productbox", drafts, std::chrono::seconds(60)));
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // A quote template (the ERP's model product) and the size and product templates of the shop.
  // `method` names the vendor's recipe; `sizes` and `modules` are the size and product templates'.
  std::map<std::string, int64_t> Templates(const std::string& method = "flow", const std::string& sizes = "[\"S\"]",
                                           const json& modules = json::array()) {
    // The ERP's answers are put in place first, then the program is told to download or add the
    // templates, and last the ids it gave them are looked up. In another order the downloads would
    // find nothing to store.
    erp_.SetProduct("/api/pddkjProduct/quoteEdit.json", "Q9201", SellerDeskFixture("quote/temu.json"));
    erp_.drafts().SetCategories({31});
    erp_.drafts().SetSizeTemplates(31, json::array({{{"id", 531},
                                                     {"templateName", "尺码"},
                                                     {"option1", "Size"},
                                                     {"option2", ""},
                                                     {"value1", "S"},
                                                     {"value2", sizes}}}));
    erp_.drafts().SetProductTemplates(
        json::array({{{"id", 631}, {"name", "产品"}, {"platform", "pddkj"}, {"moduleList", modules}}}));
    EXPECT_EQ(Call("HandleDownload_mb_size_draft")["status"], 1);
    EXPECT_EQ(Call("HandleDownload_mb_product_draft")["status"], 1);
    EXPECT_EQ(
        Call("AddQuoteTemplate_draft", {{"quote_id", "Q9201"}, {"mb_name", "报价"}, {"method_name", method}})["status"],
        1);
    json lists = Call("FetchList_select_template");
    std::map<std::string, int64_t> ids;
    for (const char* kind : {"size", "product", "quote"}) {
      const json& list = lists[std::string(kind) + "_data"];
      // One template of each kind was set up, so the first entry is the right one. A missing or
      // empty list gives id 0 instead of an access to an element that is not there.
      ids[kind] = list.is_array() && !list.empty() ? list[0]["id"].get<int64_t>() : 0;
    }
    return ids;
  }

  static std::string SellerDeskFixture(const std::string& name) {
    // The whole file is copied through its stream buffer; one that cannot be opened yields an
    // empty string here, not an error.
    std::ifstream in(SourceDir() + "/tests/fixtures/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Members are destroyed in reverse order, so server_ goes before the folder, the connections and
  // the two fakes the program talks to. The fakes come first because Prepare needs their
  // addresses. extras_ is kept as a member so that a second Start uses the same settings.
  fakes::FakeErp erp_;
  fakes::FakeVendorDraft vendor_;
  platform::DbPool db_;
  platform::Kv kv_;
  ServerExtras extras_;
  TempFolder folder_{"quvix-drafts"};
  std::unique_ptr<ServerProcess> server_;
  std::string token_;
};

// 601 drafts make three page tasks, and three steps for each draft make the 1803 step tasks
// printed below. The overlap lets list pages repeat goods, so the test also covers a draft that is
// met twice during the pull.
TEST_F(DraftFlowTest, SixHundredAndOneDraftsArePulledOnceGivenTemplatesAndPublished) {
  PrepareShop();
  // Created before the pull so that the page lines written during it are seen; the same log is
  // used again at the end for the task counter.
  ProgressLog progress(kPort, token_);
  erp_.drafts().SetOverlap(10);
  const double pull_s = PullDraftBox(601);
  // Distinct goods ids are counted because a plain row count could also reach 601 with one draft
  // stored twice and another missing.
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT goods_id) AS n FROM fa_productbox"), 601);
  EXPECT_TRUE(progress.WaitForLines("[YUNUP]： 店铺：9201 【读取草稿箱列表】--读取成功--总页码：3", 3,
                                    std::chrono::seconds(20)));
  EXPECT_EQ(erp_.drafts().list_forms().size(), 4u);  // the count and three pages

  auto t = Templates();
  // The quote template goes on all rows, and the size and product templates go on the first 100 by
  // id. The other 501 rows stay without sizes, which is what the count of sized vendor requests
  // checks later.
  ASSERT_EQ(
      Call("HandleSaveSelectsizemb", {{"is_applyall", "1"}, {"quotemb_id", std::to_string(t["quote"])}})["status"], 1);
  auto some = db_.Query("SELECT id FROM fa_productbox ORDER BY id LIMIT 100");
  std::string ids;
  // Builds a list such as "1,2,3", with the comma put before every id except the first.
  for (const auto& row : *some) ids += (ids.empty() ? "" : ",") + row.Text("id");
  ASSERT_EQ(Call("HandleSaveSelectsizemb", {{"ids", ids},
                                            {"sizemb_id", std::to_string(t["size"])},
                                            {"productmb_id", std::to_string(t["product"])},
                                            {"quotemb_id", std::to_string(t["quote"])}})["status"],
            1);
  // Also true of the 501 rows that got a quote template alone, so the size and product templates
  // are not needed to bring a row to step 1.
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 1"), 601);

  const auto start = Clock::now();
  // An empty ids string stands for the whole goods box: all 601 rows are expected at step 4
  // without being named.
  ASSERT_EQ(Call("HandlePullGoodsInfo_draft", {{"ids", ""}}), (json{{"status", 1}, {"message", "操作成功"}}));
  ASSERT_TRUE(
      WaitForCount("SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 4", 601, std::chrono::seconds(300)))
      << Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 4");
  const double publish_s = std::chrono::duration<double>(Clock::now() - start).count();
  // The times are printed and recorded but not compared with a limit; a slow run fails through the
  // 300 s wait instead.
  std::cout << "draft box: 601 drafts, 3 page tasks pulled in " << pull_s << " s; 1803 step tasks done in " << publish_s
            << " s" << std::endl;
  RecordProperty("pull_seconds", std::to_string(pull_s));
  RecordProperty("publish_seconds", std::to_string(publish_s));

  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE status = 1 AND is_pullok = 3"), 601);
  // Compared as a vector, so the order of the fields counts as well as their names.
  const std::vector<std::string> keys = {"shop_id",           "goods_id",    "goods_title",
                                         "source_txt",        "size_value2", "product_value2",
                                         "size_template_ids", "size_charts", "customized_technology_req",
                                         "savetodraft",       "id"};
  auto asked = vendor_.requests();
  ASSERT_EQ(asked.size(), 601u);
  // Sets drop repeats, so 601 requests together with 601 different row ids mean one request per
  // row. Comparing the two sets afterwards ties the uploads to the very rows the vendor worked on.
  std::set<int64_t> vendor_rows, posted_rows;
  size_t sized = 0;
  for (const auto& r : asked) {
    EXPECT_EQ(r.keys, keys);
    // The "flow" in the path is the method name stored with the quote template by Templates.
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
  // The counter reports on the task after it reaches 100 and then restarts at 0, so one line takes
  // 101 tasks. 1803 step tasks and 3 page tasks make 1806, which holds 17 full rounds (17 x 101 =
  // 1717).
  EXPECT_TRUE(
      progress.WaitForLines("[YUNUP]： 店铺：9201 任务进行中,已完成100个任务...", 17, std::chrono::seconds(10)));
  json done = Call("FetchList_order_draft", {{"hd_order_status1", "5"}, {"hd_order_status2", "2"}});
  EXPECT_EQ(done["total"], 601);
}

// Holding the ERP's answers leaves posts that were received but whose result the program has not
// learned. It is killed at that moment, and after a restart every row must be either published or
// marked unknown, with no row posted a second time.
TEST_F(DraftFlowTest, AProgramKilledWhileUploadsAreInFlightPostsNoGoodsTwice) {
  PrepareShop();
  PullDraftBox(30);
  auto t = Templates();
  ASSERT_EQ(
      Call("HandleSaveSelectsizemb", {{"is_applyall", "1"}, {"quotemb_id", std::to_string(t["quote"])}})["status"], 1);
  erp_.SetListingReply(fakes::ListingReply::Hang);
  ASSERT_EQ(Call("HandlePullGoodsInfo_draft")["status"], 1);
  // Waits for three posts, the same number as the program's threadnum, so the kill lands while
  // uploads are open.
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (erp_.listings().size() < 3 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GE(erp_.listings().size(), 3u);
  server_->Kill();
  erp_.SetListingReply(fakes::ListingReply::Accept);
  // Start, unlike Prepare, clears nothing, so the rows and queued tasks from before the kill are
  // still there for the new process. The ERP was set to accept just before, or the remaining
  // uploads would hang too.
  Start();
  // Rows cut off mid-post are settled "result unknown" when their task comes back.
  ASSERT_TRUE(
      WaitForCount("SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 4 OR (step_status = 3 AND status = 5)",
                   30, std::chrono::seconds(120)));
  // The fake lives in the test process and survives the kill, so this tally spans both runs; a
  // goods sent again after the restart would show 2.
  std::map<int64_t, int> posts;
  for (const auto& l : erp_.listings()) ++posts[l.Listing()["row_id"].get<int64_t>()];
  for (const auto& [row, times] : posts) EXPECT_EQ(times, 1) << "goods box row " << row;
  const int64_t unknown = Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE status = 5");
  // Without at least one unknown row the kill would have missed the uploads and the test would
  // show nothing. The next check makes the two outcomes add up: with 3 unknown rows, 27 have to be
  // published.
  EXPECT_GE(unknown, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE status = 1") + unknown, 30);
}

// "2.开始任务" pressed again while the ERP holds its answers: every goods is still uploaded once.
// A goods whose upload got no answer is left alone by the bulk start and sent once when the
// seller chooses it alone.
TEST_F(DraftFlowTest, StartPressedAgainWhileUploadsAreHeldPostsEachGoodsOnce) {
  constexpr int kDrafts = 6;
  const std::string published = "SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 4 AND status = 1";
  PrepareShop();
  PullDraftBox(kDrafts);
  auto t = Templates();
  ASSERT_EQ(
      Call("HandleSaveSelectsizemb", {{"is_applyall", "1"}, {"quotemb_id", std::to_string(t["quote"])}})["status"], 1);
  erp_.SetListingReply(fakes::ListingReply::Hang);
  ASSERT_EQ(Call("HandlePullGoodsInfo_draft")["status"], 1);
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (erp_.listings().size() < 2 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GE(erp_.listings().size(), 2u);
  Call("HandlePullGoodsInfo_draft");  // the seller presses again while the uploads hang
  // Gives tasks from the second press time to run while the first uploads are still open. Letting
  // the ERP answer at once would end the overlap this test is about.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  erp_.SetListingReply(fakes::ListingReply::Accept);
  ASSERT_TRUE(WaitForCount(published, kDrafts, std::chrono::seconds(120))) << server_->Output();
  std::this_thread::sleep_for(std::chrono::seconds(3));  // a second upload would arrive meanwhile
  // Reads the fake's list afresh at each call, so later checks include uploads that arrived in
  // between.
  const auto posts = [&] {
    std::map<int64_t, int> by_row;
    for (const auto& l : erp_.listings()) ++by_row[l.Listing()["row_id"].get<int64_t>()];
    return by_row;
  };
  ASSERT_EQ(posts().size(), static_cast<size_t>(kDrafts));
  for (const auto& [row, times] : posts()) EXPECT_EQ(times, 1) << "goods box row " << row;

  // One goods left of unknown outcome, as an upload without an answer leaves it.
  const int64_t row = posts().begin()->first;
  // The row is changed behind the running program. It has to go back to step 3 as well, because a
  // row at step 4 is finished and a start would pass over it whatever its status.
  ASSERT_TRUE(db_.Exec("UPDATE fa_productbox SET step_status = 3, status = 5 WHERE id = ?", {row}).ok());
  Call("HandlePullGoodsInfo_draft");
  // A task that is not made gives no signal, so the test allows a wrong upload enough time to show
  // up.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(posts()[row], 1) << "a bulk start sent a goods of unknown outcome";
  ASSERT_EQ(Call("HandlePullGoodsInfo_draft", {{"ids", std::to_string(row)}})["status"], 1);
  // The other five rows are still published, so the count reaches six again just when this row
  // does.
  ASSERT_TRUE(WaitForCount(published, kDrafts, std::chrono::seconds(60))) << server_->Output();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // One upload from the first round and one from the seller's choice. The pause before it leaves
  // time for a third to appear.
  EXPECT_EQ(posts()[row], 2);
}

// quvix_vendor on a fixed port, stopped with the test.
class VendorProcess {
 public:
  explicit VendorProcess(int port) {
    pid_ = fork();
    if (pid_ == 0) {
      // The child replaces itself with the vendor binary. The temporary strings live until the
      // call ends, and the typed null pointer closes the variable argument list.
      execl(VendorBinary().c_str(), "quvix_vendor", "--port", std::to_string(port).c_str(),
            static_cast<char*>(nullptr));
      // Reached when execl fails. _exit leaves without running the test program's exit handlers or
      // flushing its copied buffers from the child.
      _exit(127);
    }
  }
  ~VendorProcess() {
    // A failed fork leaves pid_ at -1, and kill with -1 would signal every process the user may
    // signal, so this check has to come first.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waiting collects the child and makes sure it has ended before a later test can use the fixed
    // port.
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// The project's own vendor service, built in or as quvix_vendor, with only the ERP faked.
class OwnVendorDraftFlowTest : public DraftFlowTest {
 protected:
  // Must differ from kPort, since the vendor and the program run side by side on one machine.
  static constexpr int kVendorPort = 28894;

  void SetUp() override {}  // each test starts the program with its vendor

  // Pulled, given a size template of two sizes, a product template of one module and a quote
  // template naming the demo recipe, and published; the listings the fake ERP received.
  std::vector<fakes::ReceivedListing> PublishWithTemplates(int drafts) {
    PrepareShop();
    PullDraftBox(drafts);
    // templateId 631 is the product template that Templates sets up. The data field is JSON text
    // inside a string, so its quotes are escaped; its text and the moduleName are looked for again
    // in the finished listing.
    const json module = {{"id", 71},
                         {"puid", 0},
                         {"shopId", kShopId},
                         {"platform", "pddkj"},
                         {"templateId", 631},
                         {"data", "{\"text\":\"七天无理由退换\"}"},
                         {"moduleType", "text"},
                         {"moduleName", "售后说明"}};
    auto t = Templates("demo", "[\"S\",\"M\"]", json::array({module}));
    EXPECT_EQ(Call("HandleSaveSelectsizemb", {{"is_applyall", "1"},
                                              {"sizemb_id", std::to_string(t["size"])},
                                              {"productmb_id", std::to_string(t["product"])},
                                              {"quotemb_id", std::to_string(t["quote"])}})["status"],
              1);
    EXPECT_EQ(Call("HandlePullGoodsInfo_draft", {{"ids", ""}})["status"], 1);
    EXPECT_TRUE(WaitForCount("SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 4 AND status = 1", drafts,
                             std::chrono::seconds(120)))
        << server_->Output();
    return erp_.listings_at("/api/pddkjProduct/gjg6m6l1q61.json");
  }

  // One Temu listing per goods: its own draft with the chosen templates' sizes, module and size chart.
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
      EXPECT_EQ(listing["customizedTechnologyReq"], "CT");
      // variationListStr and description are strings that hold JSON, so each needs a second parse
      // after the listing itself.
      const json variants = json::parse(listing["variationListStr"].get<std::string>());
      ASSERT_EQ(variants.size(), 4u);  // two colours in the size template's two sizes
      EXPECT_EQ(variants[0]["option2"], "S");
      EXPECT_EQ(variants[1]["option2"], "M");
      const json floors = json::parse(listing["description"].get<std::string>());
      ASSERT_EQ(floors.size(), 2u);
      // The module is looked for at index 1, so its place after the first floor is checked along
      // with its text.
      EXPECT_EQ(floors[1]["key"], "售后说明");
      EXPECT_EQ(floors[1]["contentList"][0]["text"], "七天无理由退换");
      EXPECT_TRUE(listing["mainImage"].get<std::string>().starts_with("https://img.example/"));
    }
    // As many different titles as listings: the shared templates have not replaced the titles of
    // the single drafts.
    EXPECT_EQ(titles.size(), static_cast<size_t>(drafts));
  }
};

TEST_F(OwnVendorDraftFlowTest, AFreshInstallReworksAndPublishesTheDraftBoxWithNoOutsideVendor) {
  Prepare("");
  ExpectReworkedListings(PublishWithTemplates(12), 12);
  // The inherited fake vendor is up, but its address was not passed to Prepare; a request arriving
  // there would mean the program had taken it from somewhere else.
  EXPECT_TRUE(vendor_.requests().empty());
  EXPECT_EQ(Call("FetchList_order_draft", {{"hd_order_status1", "5"}, {"hd_order_status2", "2"}})["total"], 12);
}

TEST_F(OwnVendorDraftFlowTest, ATeamsQuvixVendorDoesTheSameOverHttp) {
  // A local object, so the service is started before the program that will call it and stays up
  // until the test body ends.
  VendorProcess vendor(kVendorPort);
  Prepare("http://127.0.0.1:" + std::to_string(kVendorPort));
  ExpectReworkedListings(PublishWithTemplates(5), 5);
  EXPECT_TRUE(vendor_.requests().empty());
}

}  // namespace
}  // namespace quvix::testing
