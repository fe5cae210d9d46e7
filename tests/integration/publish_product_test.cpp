// The publish worker against the test MariaDB and Redis, with the ERP's listing endpoints faked.
#include <gtest/gtest.h>
#include "support/build_paths.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "handlers/public_product_processor.h"
#include "integration/app_fixture.h"
#include "models/payloads.h"
#include "sse/broadcaster.h"
#include "tasks/task_types.h"

namespace quvix::testing {
namespace {

using json = nlohmann::json;
using fakes::ListingReply;

constexpr int64_t kShop = 7100;
constexpr int64_t kGroup = 55;
// An update_time long past, so that a test can tell a row the worker has written from one it left
// alone.
constexpr int64_t kOldUpdate = 1000;
// Stored sealed in fa_shop; the ERP must receive exactly this plain text.
constexpr const char* kCookie = "dxm_i=pub1; JSESSIONID=PUBLISHSECRET";
constexpr const char* kAlbum = "https://album.test/";

std::string P(int i) { return std::string(kAlbum) + "p" + std::to_string(i) + ".jpg"; }

// Sets up one shop's quote and five uploaded photos, then calls the publish worker directly,
// without a queue. A test chooses the shop and its settings with UseShop, adds a product in some
// status, publishes it, and reads the outcome from the product row, the progress list, the
// clean-up set and the fake ERP. The quote and the photos are inserted once per test, and tests
// that call ResetData between cases go on using them.
class PublishTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    settings_.endpoints.album_file = kAlbum;
    settings_.http = {1, 2};  // a hung ERP is given up on quickly
    for (const char* table : {"fa_quote", "fa_template_replace", "fa_imagetask"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    InsertQuote();
    // paixu gives the position that the orders in AddProduct refer to. Status 1 marks the photo as
    // uploaded.
    for (int i = 1; i <= 5; ++i)
      ASSERT_TRUE(db_.Insert("fa_imagetask", {{"shop_id", kShop},
                                              {"quote_id", "Q900"},
                                              {"group_id", kGroup},
                                              {"paixu", int64_t{i}},
                                              {"status", int64_t{1}},
                                              {"image_url", "p" + std::to_string(i) + ".jpg"},
                                              {"image_name", "800|800"}})
                      .ok());
  }

  // Loads the quote row from a JSON object whose keys are column names. Strings go in as text and
  // everything else as a whole number, so the fixture can hold no fractions or nested objects
  // outside strings.
  void InsertQuote() {
    std::ifstream in(SourceDir() + "/tests/fixtures/publish/temu_quote.json");
    std::stringstream text;
    text << in.rdbuf();
    json row = json::parse(text.str());
    platform::Fields fields = {{"shop_id", kShop}};
    for (auto it = row.begin(); it != row.end(); ++it)
      fields.emplace_back(
          it.key(), it->is_string() ? platform::Param(it->get<std::string>()) : platform::Param(it->get<int64_t>()));
    ASSERT_TRUE(db_.Insert("fa_quote", fields).ok());
  }

  // Replaces the shop and its whole settings record. It may be called again within a test: the
  // callback ignores the record it is given, so nothing from an earlier case stays.
  void UseShop(int shop_type, const json& settings) {
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_shop").ok());
    ASSERT_TRUE(db_.Insert("fa_shop", {{"shop_id", kShop},
                                       {"shop_name", "发布店"},
                                       {"shop_type", int64_t{shop_type}},
                                       {"cookie", secrets_->Seal(kCookie)},
                                       {"isvalid", int64_t{1}}})
                    .ok());
    // SaveRecord's result converts to false when it succeeded.
    ASSERT_FALSE(command::SaveRecord(*context_, command::kCommonIni, std::to_string(kShop),
                                     [&](const auto&) { return nlohmann::ordered_json(settings); }));
  }

  // Adds a product of the shared group and returns its id, or 0 when the insert failed. The
  // carousel order "3#1" puts photo 3 first and photo 1 second; "2#1#3" gives the first variant
  // photo 2.
  int64_t AddProduct(int status, const std::string& lunbo = "3#1") {
    auto inserted = db_.Insert(
        "fa_producttask",
        {{"shop_id", kShop},
         {"quote_id", "Q900"},
         {"group_id", kGroup},
         {"goods_title", "新款帽子"},
         {"newxinghao", "HX-88"},
         {"lunbo_shunxu", lunbo},
         {"single_shunxu", "2#1#3"},
         {"tasktext",
          R"({"length_double":12,"width_double":8,"height_double":3,"weight_double":0.25,"supplier_price_double":12.5,"suggested_price_double":20,"category":"帽子"})"},
         {"status", int64_t{status}},
         {"update_time", kOldUpdate}});
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(inserted.ok());
    return inserted.ok() ? static_cast<int64_t>(inserted->insert_id) : 0;
  }

  // Runs one delivery and requires the worker to report success, which it also does for a refused
  // listing or an unknown outcome. Tests that expect a retry call ProcessTask themselves.
  void Publish(int64_t product_id) {
    models::PublicProductPayload payload{product_id, kShop, kGroup, "Q900", "", ""};
    platform::queue::Task task = tasks::NewPublicProductTask(models::EncodePayload(payload).value());
    EXPECT_TRUE(handlers::PublicProductProcessor(*context_).ProcessTask(task).ok());
  }

  platform::Row ProductRow(int64_t id) {
    auto rows = db_.Query("SELECT status, update_time, fail_reason FROM fa_producttask WHERE id = ?", {id});
    // A missing row gives an empty Row, not a failure here; the checks on its fields then fail in
    // the test.
    return rows && !rows->empty() ? rows->front() : platform::Row{};
  }

  std::vector<std::string> Strings(const std::vector<std::string>& command) {
    std::vector<std::string> out;
    auto reply = kv_.Command(command);
    if (reply)
      for (const auto& e : reply->elements) out.push_back(e.str);
    // Redis returns the members of a set in no fixed order.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Keeps the order of the list, unlike Strings, because the tests check which line came first.
  std::vector<std::string> Progress() {
    auto reply = kv_.Command({"LRANGE", sse::kProgressList, "0", "-1"});
    std::vector<std::string> out;
    if (reply)
      for (const auto& e : reply->elements) out.push_back(e.str);
    return out;
  }

  // All three options are on unless overridden. With use_huohao_sku_mb on, the worker stops if the
  // shop has no SKU template, so a test either adds one or turns the option off.
  static json Settings(json overrides = json::object()) {
    json s = {{"use_huohao_sku", 1}, {"use_huohao_sku_mb", 1}, {"use_variant_size_replace", 1}};
    s.update(overrides);
    return s;
  }

  // Adds an active SKU template. "S" with "#####-S" means that a variant whose option is S gets
  // the product's model in place of the marks: HX-88 becomes HX-88-S.
  void AddSkuTemplate(const std::string& content, const std::string& replaced) {
    ASSERT_TRUE(db_.Insert("fa_template_replace", {{"shop_id", kShop},
                                                   {"mblx", int64_t{3}},
                                                   {"template_content", content},
                                                   {"replaced_content", replaced},
                                                   {"status", int64_t{1}}})
                    .ok());
  }
};

// Written before the settings, templates and photos are checked, so runs that stop early leave it
// too.
const std::string kStart = "[LOCALUP]---开始发布一条数据--group_id=55";

TEST_F(PublishTest, AcceptedListingIsPublishedWithPhotosCodesAndSizes) {
  UseShop(1, Settings());
  AddSkuTemplate("S", "#####-S");
  const int64_t id = AddProduct(models::kProductQueued);
  const auto before = std::time(nullptr);
  Publish(id);

  platform::Row row = ProductRow(id);
  EXPECT_EQ(row.Int("status"), models::kProductPublished);
  EXPECT_GE(row.Int("update_time"), before);
  // All five photos of the group are listed for clean-up, not just the two in the carousel.
  EXPECT_EQ(Strings({"SMEMBERS", command::kImageDelSet}),
            (std::vector<std::string>{"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg"}));
  EXPECT_EQ(Progress(), (std::vector<std::string>{kStart, "[LOCALUP]---数据直接发布成功--group_id=55"}));
  auto stamped = kv_.HGet(command::kCommonIniHash, "last_run_time");
  ASSERT_TRUE(stamped.ok() && stamped->has_value());
  EXPECT_EQ((*stamped)->size(), 19u);

  auto listings = erp_.listings();
  ASSERT_EQ(listings.size(), 1u);
  const auto& sent = listings[0];
  EXPECT_EQ(sent.path, "/api/pddkjProduct/gjg6m6l1q61.json");
  EXPECT_EQ(sent.entry_name, "choiceSave.txt");
  EXPECT_EQ(sent.op, "2");
  EXPECT_EQ(sent.cookie, kCookie);
  // zip_name is the path the archive was sent under, so it can be looked up on this machine.
  EXPECT_FALSE(std::filesystem::exists(sent.zip_name)) << "the archive is deleted after the upload";
  json listing = sent.Listing();
  EXPECT_EQ(listing["productName"], "新款帽子");
  EXPECT_EQ(listing["mainImage"], P(3) + "|" + P(1));
  EXPECT_EQ(listing["op"], 2);
  // The variants travel as JSON text inside the listing's JSON and need a second parse.
  json variants = json::parse(listing["variationListStr"].get<std::string>());
  EXPECT_EQ(variants[0]["thumbUrl"], P(2));
  EXPECT_EQ(variants[0]["extCode"], "HX-88-S");  // option2 "S" matched the SKU template
  EXPECT_EQ(variants[1]["extCode"], "R-M");      // no template: the quote's code
  // The task text's supplier price 12.5 is sent as 1250 and its length 12 as 120.
  EXPECT_EQ(variants[0]["supplierPrice"], 1250);
  EXPECT_EQ(variants[0]["length"], 120);
}

// One combination of save mode and image host with the outcome it must give. del_set_filled is
// true only for the album host, since photos kept elsewhere are not listed for the album clean-up.
struct ModeCase {
  const char* name;
  json settings;
  int start_status;
  int want_status;
  // "1" saves a draft, "2" publishes.
  const char* want_op;
  const char* want_line;
  bool del_set_filled;
  std::string main_image;
};

// Runs the same product through each mode and host. The mode decides the op, the final status and
// the progress line; the host decides the photo addresses and whether the clean-up set is filled.
TEST_F(PublishTest, ModeAndImageHostDecideStatusAndCleanup) {
  const ModeCase cases[] = {
      {"draft", Settings({{"save_to_draft", 1}}), models::kProductDraftQueued, models::kProductDrafted, "1",
       "[LOCALUP]---数据已暂存草稿箱--group_id=55", true, P(3) + "|" + P(1)},
      // The mode of the run counts, not the one the product was queued with.
      {"switched to publish", Settings(), models::kProductDraftQueued, models::kProductPublished, "2",
       "[LOCALUP]---数据直接发布成功--group_id=55", true, P(3) + "|" + P(1)},
      {"aggregate host", Settings({{"use_qiniu_cos", 1}, {"gallery_type", "2"}}), models::kProductQueued,
       models::kProductPublished, "2", "[LOCALUP]---数据直接发布成功--group_id=55", false, "p3.jpg|p1.jpg"},
      {"object storage", Settings({{"use_qiniu_cos", 1}, {"qiniu_imageurl", "https://cdn.test/"}}),
       models::kProductQueued, models::kProductPublished, "2", "[LOCALUP]---数据直接发布成功--group_id=55", false,
       "https://cdn.test/p3.jpg|https://cdn.test/p1.jpg"},
  };
  for (const auto& c : cases) {
    // Clears the product, progress line and clean-up entries of the case before. Templates are
    // deleted separately, so that each case has exactly the one added below.
    ResetData();
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_template_replace").ok());
    UseShop(1, c.settings);
    AddSkuTemplate("S", "#####-S");
    // The fake ERP keeps its listings from case to case, so the new one is found by comparing with
    // this count.
    const size_t seen = erp_.listings().size();
    const int64_t id = AddProduct(c.start_status);
    Publish(id);
    EXPECT_EQ(ProductRow(id).Int("status"), c.want_status) << c.name;
    EXPECT_EQ(Progress().back(), c.want_line) << c.name;
    // Both sides are negated: the set must be empty exactly when the case expects no clean-up.
    EXPECT_EQ(Strings({"SMEMBERS", command::kImageDelSet}).empty(), !c.del_set_filled) << c.name;
    auto listings = erp_.listings();
    ASSERT_EQ(listings.size(), seen + 1) << c.name;
    EXPECT_EQ(listings.back().op, c.want_op) << c.name;
    EXPECT_EQ(listings.back().Listing()["mainImage"], c.main_image) << c.name;
  }
}

TEST_F(PublishTest, RejectedListingStaysEligibleWithTheErpsMessage) {
  for (int draft : {0, 1}) {
    ResetData();
    UseShop(1, Settings({{"use_huohao_sku_mb", 0}, {"save_to_draft", draft}}));
    erp_.SetListingReply(ListingReply::Reject, "类目属性不完整");
    // A refusal puts the product back to the status it was queued with, so a draft stays a draft
    // and can be sent again.
    const int start = draft ? models::kProductDraftQueued : models::kProductQueued;
    const int64_t id = AddProduct(start);
    Publish(id);
    platform::Row row = ProductRow(id);
    EXPECT_EQ(row.Int("status"), start);
    // Shows that the row was written although its status looks unchanged.
    EXPECT_GT(row.Int("update_time"), kOldUpdate);
    EXPECT_EQ(row.Text("fail_reason"), "类目属性不完整");
    EXPECT_EQ(Progress(), (std::vector<std::string>{kStart, "[LOCALUP]---数据发布失败-group_id=55  类目属性不完整"}));
    // The product may be sent again and still needs its photos, so none may be listed for
    // clean-up.
    EXPECT_TRUE(Strings({"SMEMBERS", command::kImageDelSet}).empty());
  }
}

// Archives in the working folder, where listings are packed before sending.
size_t ArchivesHere() {
  size_t n = 0;
  // Counts every .zip in the folder, whoever made it, so callers compare with a count taken
  // earlier and do not expect zero.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
    n += entry.path().extension() == ".zip";
  return n;
}

// A send whose answer never came, or came unreadable, may have listed the product: it is left at
// "unknown" (not sent again by itself), the seller is told, and no archive or note is left.
TEST_F(PublishTest, AnUnknownOutcomeIsRecordedAndLeavesNoArchive) {
  const struct {
    const char* name;
    ListingReply mode;
    // Only the start of the reason; for the timeout, the transport's own text follows the colon.
    const char* reason;
  } cases[] = {{"5xx", ListingReply::ServerError, "回复无法识别: status 502"},
               {"broken JSON", ListingReply::BrokenJson, "回复无法识别: status 200"},
               {"hang past the timeout", ListingReply::Hang, "请求未得到回复: "}};
  UseShop(1, Settings({{"use_huohao_sku_mb", 0}}));
  const size_t archives = ArchivesHere();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database state, so the progress list is emptied to find exactly two
    // lines for each.
    ASSERT_TRUE(kv_.Command({"DEL", sse::kProgressList}).ok());
    erp_.SetListingReply(c.mode);
    const int64_t id = AddProduct(models::kProductQueued);
    const auto started = std::chrono::steady_clock::now();
    Publish(id);
    // Well above the short HTTP limits set in SetUp, so a failure here means that the worker
    // waited on something else.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    platform::Row row = ProductRow(id);
    EXPECT_EQ(row.Int("status"), models::kProductUnknown);
    const auto lines = Progress();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kStart);
    EXPECT_TRUE(lines[1].starts_with(std::string("[LOCALUP]---数据发布结果未知-group_id=55  ") + c.reason)) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(",请到ERP确认后再决定是否重新上架")) << lines[1];
    // The outcome now stands in the row, and the sending note must not outlive it.
    EXPECT_EQ(kv_.Command({"EXISTS", command::PublishSending(id)})->integer, 0);
    EXPECT_EQ(ArchivesHere(), archives);

    const size_t sent = erp_.listings().size();
    // The ERP accepts again, so a second send would show up as one more listing.
    erp_.SetListingReply(ListingReply::Accept);
    Publish(id);  // delivered again: an unknown outcome is the seller's to settle
    EXPECT_EQ(erp_.listings().size(), sent);
    EXPECT_EQ(ProductRow(id).Int("status"), models::kProductUnknown);
  }
}

// A request that never left (the ERP's port closed, its name unknown) sent nothing: the product
// goes back to queued and the task fails so that the queue sends it again.
TEST_F(PublishTest, ARequestThatNeverLeftIsRetriedNotUnknown) {
  // Nothing is expected to listen on port 1, and names under .invalid never resolve: one request
  // fails at the connection, the other already at the name lookup.
  const char* unreachable[] = {"http://127.0.0.1:1", "http://erp.invalid"};
  UseShop(1, Settings({{"use_huohao_sku_mb", 0}}));
  const std::string erp = settings_.endpoints.erp;
  for (const char* address : unreachable) {
    SCOPED_TRACE(address);
    ASSERT_TRUE(kv_.Command({"DEL", sse::kProgressList}).ok());
    settings_.endpoints.erp = address;
    const int64_t id = AddProduct(models::kProductQueued);
    models::PublicProductPayload payload{id, kShop, kGroup, "Q900", "", ""};
    platform::queue::Task task = tasks::NewPublicProductTask(models::EncodePayload(payload).value());
    // Called directly because Publish requires success, while here the task has to fail.
    const Status outcome = handlers::PublicProductProcessor(*context_).ProcessTask(task);
    ASSERT_FALSE(outcome.ok());
    // The kind matters as much as the failure: it is what tells the queue to try again.
    EXPECT_EQ(outcome.kind(), ErrorKind::Transient) << outcome.error();
    EXPECT_EQ(ProductRow(id).Int("status"), models::kProductQueued);
    // A note left at "sending" would tell a later delivery that a post is still under way.
    EXPECT_EQ(kv_.Command({"EXISTS", command::PublishSending(id)})->integer, 0);
    const auto lines = Progress();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("[LOCALUP]---数据发布暂时失败,稍后自动重试-group_id=55")) << lines[1];

    // With the address back, the same product must go through, which shows that the failed try
    // left nothing in its way.
    settings_.endpoints.erp = erp;
    Publish(id);  // the queue's next try
    EXPECT_EQ(ProductRow(id).Int("status"), models::kProductPublished);
  }
  settings_.endpoints.erp = erp;
}

// The verdict is read before the archive is removed: an archive already gone changes nothing.
TEST_F(PublishTest, AnArchiveThatCannotBeDeletedStillGetsItsVerdictRecorded) {
  UseShop(1, Settings({{"use_huohao_sku_mb", 0}}));
  // The fake ERP deletes the archive as it receives it, so the worker finds nothing to remove
  // afterwards.
  erp_.RemoveListingArchivesOnArrival(true);
  const int64_t id = AddProduct(models::kProductQueued);

  Publish(id);

  EXPECT_EQ(erp_.listings().size(), 1u);
  EXPECT_EQ(ProductRow(id).Int("status"), models::kProductPublished);
  EXPECT_EQ(Progress(), (std::vector<std::string>{kStart, "[LOCALUP]---数据直接发布成功--group_id=55"}));
  EXPECT_EQ(kv_.Command({"EXISTS", command::PublishSending(id)})->integer, 0);
}

// A product found at "sending" by a delivery was claimed by another run. What that run left in its
// note decides: a verdict is recorded without posting, a post in flight is waited for, and no note
// at all means the run was cut off mid-post.
TEST_F(PublishTest, ADeliveryFindingTheRowClaimedNeverPostsAgain) {
  const struct {
    const char* name;
    std::optional<std::string> note;
    // True when the task must fail so that the queue delivers it again later.
    bool retried;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {"cut off mid-post",
       std::nullopt,
       false,
       models::kProductUnknown,
       {kStart, "[LOCALUP]---数据发布结果未知-group_id=55  上次提交后程序中断,请到ERP确认后再决定是否重新上架"}},
      {"post in flight", "sending", true, models::kProductSending, {kStart}},
      {"accepted, row not written",
       "accepted\n[LOCALUP]---数据直接发布成功--group_id=55",
       false,
       models::kProductPublished,
       {kStart, "[LOCALUP]---数据直接发布成功--group_id=55"}},
      {"refused, row not written",
       "refused\n[LOCALUP]---数据发布失败-group_id=55  类目",
       false,
       models::kProductQueued,
       {kStart, "[LOCALUP]---数据发布失败-group_id=55  类目"}},
  };
  UseShop(1, Settings({{"use_huohao_sku_mb", 0}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kv_.Command({"DEL", sse::kProgressList}).ok());
    const int64_t id = AddProduct(models::kProductSending);
    const std::string note = command::PublishSending(id);
    // Lives 600 s, far longer than the case runs, so it cannot expire in the middle. Without a
    // note the key stays absent, as after a run that was killed.
    if (c.note) ASSERT_TRUE(kv_.SetEx(note, *c.note, 600).ok());
    models::PublicProductPayload payload{id, kShop, kGroup, "Q900", "", ""};
    platform::queue::Task task = tasks::NewPublicProductTask(models::EncodePayload(payload).value());
    const Status outcome = handlers::PublicProductProcessor(*context_).ProcessTask(task);
    EXPECT_EQ(!outcome.ok(), c.retried) << outcome.error();
    // Holds over all cases together: no delivery here may post anything.
    EXPECT_TRUE(erp_.listings().empty());
    // An accepted note moves the row on to published and a refused one puts it back to queued;
    // only a post in flight leaves it at "sending".
    EXPECT_EQ(ProductRow(id).Int("status"), c.status);
    EXPECT_EQ(Progress(), c.lines);
    // The note of a post in flight belongs to the run that is sending, so this delivery leaves it
    // there. In the other cases the matter is settled and the note must be gone.
    EXPECT_EQ(kv_.Command({"EXISTS", note})->integer, c.retried ? 1 : 0);
  }
}

// A product already published or drafted, or still waiting for its photos, is turned away with
// success, so the queue does not bring it back.
TEST_F(PublishTest, StatusGateTurnsAwayHandledProducts) {
  UseShop(1, Settings());
  for (int status :
       {models::kProductPublished, models::kProductDrafted, models::kProductWaiting, models::kProductDraftWaiting}) {
    const int64_t id = AddProduct(status);
    Publish(id);
    platform::Row row = ProductRow(id);
    EXPECT_EQ(row.Int("status"), status);
    // The old time shows that the row was not even touched.
    EXPECT_EQ(row.Int("update_time"), kOldUpdate);
  }
  EXPECT_TRUE(erp_.listings().empty());
}

// Types 2 and 3 have endpoints of their own, and type 3 another archive entry name as well; the
// remaining types share the endpoint of type 1.
TEST_F(PublishTest, ShopTypePicksEndpointAndArchiveEntry) {
  const std::tuple<int, const char*, const char*> cases[] = {
      {1, "/api/pddkjProduct/gjg6m6l1q61.json", "choiceSave.txt"},
      {2, "/api/popTemuProduct/gjg6m6l1q61.json", "choiceSave.txt"},
      {3, "/api/localTemuProduct/gjg6m6l1q61.json", "localTemuSave.txt"},
      {14, "/api/pddkjProduct/gjg6m6l1q61.json", "choiceSave.txt"},
      {15, "/api/pddkjProduct/gjg6m6l1q61.json", "choiceSave.txt"},
      {16, "/api/pddkjProduct/gjg6m6l1q61.json", "choiceSave.txt"},
  };
  for (const auto& [type, path, entry] : cases) {
    UseShop(type, Settings({{"use_huohao_sku_mb", 0}}));
    const int64_t id = AddProduct(models::kProductQueued);
    Publish(id);
    auto listings = erp_.listings();
    ASSERT_FALSE(listings.empty()) << type;
    EXPECT_EQ(listings.back().path, path) << type;
    EXPECT_EQ(listings.back().entry_name, entry) << type;
    EXPECT_EQ(ProductRow(id).Int("status"), models::kProductPublished) << type;
  }
  // Index 2 is the listing of shop type 3, the third case above, where the model goes into a field
  // of its own. Reordering the cases moves it.
  EXPECT_EQ(erp_.listings()[2].Listing()["outGoodsSn"], "HX-88");
}

// Each case lacks something the listing needs. The worker has to stop before sending, leave the
// row as it was and report success, since trying again would not supply what is missing.
TEST_F(PublishTest, StopsBeforeSendingLeaveTheProductAlone) {
  struct Case {
    const char* name;
    json settings;
    std::vector<std::string> extra_lines;
  };
  const Case cases[] = {
      {"no SKU templates", Settings(), {"[LOCALUP]---sku模板不能为空--"}},
      {"no image prefix", Settings({{"use_huohao_sku_mb", 0}, {"use_qiniu_cos", 1}}), {}},
      {"no task text",
       Settings({{"use_huohao_sku_mb", 0}}),
       {"[LOCALUP]---商品的TaskText为空-无法使用变种尺寸替换---"}},
  };
  for (const auto& c : cases) {
    ResetData();
    UseShop(1, c.settings);
    const int64_t id = AddProduct(models::kProductQueued);
    // The case is recognised by its name, so renaming it in the table would leave the task text in
    // place.
    if (std::string(c.name) == "no task text") {
      ASSERT_TRUE(db_.Exec("UPDATE fa_producttask SET tasktext = ''").ok());
    }
    Publish(id);
    // The product's time is still the old one, so it was never claimed for sending.
    EXPECT_EQ(ProductRow(id).Int("update_time"), kOldUpdate) << c.name;
    // A missing image prefix adds no line of its own, so that case expects the start line alone.
    std::vector<std::string> want = {kStart};
    want.insert(want.end(), c.extra_lines.begin(), c.extra_lines.end());
    EXPECT_EQ(Progress(), want) << c.name;
  }
  EXPECT_TRUE(erp_.listings().empty());
}

}  // namespace
}  // namespace quvix::testing
