// The draft worker's steps against the fake ERP and the fake vendor service: what each sends, and
// what each answer leaves on the goods box row and in the progress lines.
#include <filesystem>
#include <optional>
#include <set>

#include "command/redis_keys.h"
#include "integration/draft_fixture.h"
#include "models/lifecycle.h"

namespace quvix::testing {
namespace {

using json = nlohmann::ordered_json;
using fakes::ListingReply;
using fakes::VendorReplyMode;

// A test hands a single step to Run, then either looks at what was queued with Waiting or lets
// Drain carry it on. The outcome is read from the row with Goods and from the progress lines with
// HasLine.
class DraftWorkerTest : public DraftTest {
 protected:
  // Fills the payload by position. The last two fields stay 0 for a step task; the page task in
  // the cancel test is written out by hand because it sets them.
  models::PublicProductBoxPayload Step(std::string_view msgtype, int64_t bid, int shop_type,
                                       const std::string& goods_id) {
    return {std::string(msgtype), kShop, goods_id, bid, shop_type, 0, 0};
  }
  // A goods at step 1 with size, product and quote templates, its draft served by the fake ERP.
  int64_t ReadyGoods(const std::string& goods_id, const std::string& comcontent) {
    // The kinds are 1 for size, 2 for product and 4 for quote. comcontent goes to the quote
    // template, which is where the method name and the size chart fields come from. The result is
    // the goods box row id, not the goods id.
    erp_.drafts().SetDraftBody(goods_id, fakes::DraftDesk::DraftBody(goods_id));
    const int64_t bid = AddGoods(goods_id, 1);
    const int64_t size = AddTemplate(1, "[\"size\"]"), product = AddTemplate(2, "[\"modules\"]"),
                  quote = AddTemplate(4, "{\"sku\":1}", comcontent);
    EXPECT_TRUE(db_.Update("fa_productbox", {{"sizemb_id", size}, {"productmb_id", product}, {"quotemb_id", quote}},
                           "id = ?", {bid})
                    .ok());
    return bid;
  }
  // Four attributes, of which the type 4 case expects Color and Size to be kept. All of them have
  // optionsNum 7, so the 0 checked on the row is set by the worker and not copied.
  std::string ChoiceAttributes() {
    json data = json::array();
    for (const char* name : {"Brand", "Color", "Material", "Size"})
      data.push_back({{"attributeId", std::string("a-") + name},
                      {"attributeName", name},
                      {"transName", std::string("译") + name},
                      {"values", "[" + std::string(120, 'v') + "]"},
                      {"categoryId", "5000"},
                      {"optionsNum", 7},
                      {"id", 3}});
    return json{{"code", 0}, {"msg", ""}, {"data", data}}.dump();
  }
  // Listing archives in the working folder.
  static size_t Archives() {
    // Callers compare the number before and after a run instead of expecting zero, so archives
    // that were already in the folder do not disturb them.
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
      n += entry.path().extension() == ".zip";
    return n;
  }
};

// The reading step is started by hand and Drain does the rest, so a row reaching step 4 shows that
// each step queued the next one.
TEST_F(DraftWorkerTest, EachShopTypeGoesThroughTheThreeStepsWithItsRequests) {
  const std::vector<std::string> post_data = {"shop_id",           "goods_id",    "goods_title",
                                              "source_txt",        "size_value2", "product_value2",
                                              "size_template_ids", "size_charts", "customized_technology_req",
                                              "savetodraft",       "id"};
  // Type 4 sends this list. It has no id field; the row id travels in xinghao instead.
  const std::vector<std::string> post_data4 = {
      "shop_id",          "goods_id",    "goods_title", "source_txt", "product_properties",
      "aeo_info_struct",  "hs_code",     "optionvalue", "comcontent", "attribute",
      "choice_stock_str", "savetodraft", "xinghao",     "value2"};
  const struct {
    int shop_type;
    int save_to_draft_yun;
    const char* comcontent;
    // The method name is a segment of this path. Types 2 and 4 have an empty one below and fall
    // back to demo; a type 3 shop has no such fallback, as the template problems test shows.
    const char* vendor_path;
    const char* upload_path;
    // A save_to_draft_yun of 0 gives op 2 and a value of 1 gives op 3. The vendor's savetodraft
    // differs: 0 becomes 2, while 1 becomes 1 for shop type 2 and 3 for shop type 3.
    const char* op;
    std::vector<std::pair<std::string, json>> sent;  // fields of the vendor request
    const std::vector<std::string>* keys;
  } cases[] = {
      {1,
       0,
       R"({"sizeTemplateIds":"[5]","sizeCharts":"[]","customizedTechnologyReq":"CT","method_name":"m1"})",
       "/index.php/api/m1/applymoban_remote",
       "/api/pddkjProduct/gjg6m6l1q61.json",
       "2",
       {{"size_value2", "[\"size\"]"},
        {"product_value2", "[\"modules\"]"},
        {"size_template_ids", "[5]"},
        {"savetodraft", 2},
        {"goods_title", "标题701"}},
       &post_data},
      {2,
       1,
       R"({"sizeTemplateIds":"[5]","method_name":""})",
       "/index.php/api/demo/applymoban_remote",
       "/api/popTemuProduct/gjg6m6l1q61.json",
       "3",
       {{"size_template_ids", ""}, {"savetodraft", 1}},
       &post_data},
      {3,
       1,
       R"({"method_name":"local-3"})",
       "/index.php/api/local-3/applymoban_remote",
       "/api/localTemuProduct/gjg6m6l1q61.json",
       "3",
       {{"goods_title", ""}, {"size_value2", ""}, {"product_value2", ""}, {"savetodraft", 3}},
       &post_data},
      {4,
       0,
       R"({"method_name":""})",
       "/index.php/api/demo/applymoban_remote_type4",
       "/api/choiceProduct/add.json",
       "2",
       {{"hs_code", "6505"}, {"product_properties", "PP"}, {"savetodraft", 2}, {"value2", "{\"sku\":1}"}},
       &post_data4},
  };
  const size_t archives = Archives();
  for (const auto& c : cases) {
    ResetData();
    UseDraftShop(c.shop_type, c.save_to_draft_yun);
    erp_.drafts().SetAttributes(5000, ChoiceAttributes());
    const std::string goods_id = std::to_string(700 + c.shop_type);
    const int64_t bid = ReadyGoods(goods_id, c.comcontent);
    // Requests of earlier cases may still be listed in the fakes, so the counts are taken here and
    // exactly one more is expected after the run.
    const size_t vendor_before = vendor_.requests().size(), uploads_before = erp_.listings_at(c.upload_path).size();
    Run(Step(models::kStepPullGoodsInfoDraft, bid, c.shop_type, goods_id));
    Drain();
    platform::Row row = Goods(bid);
    EXPECT_EQ(row.Int("step_status"), 4) << c.shop_type;
    EXPECT_EQ(row.Int("is_pullok"), 3) << c.shop_type;
    EXPECT_EQ(row.Int("status"), 1) << c.shop_type;
    EXPECT_EQ(row.Text("source_txt"), fakes::DraftDesk::DraftBody(goods_id));
    auto requests = vendor_.requests();
    ASSERT_EQ(requests.size(), vendor_before + 1) << c.shop_type;
    const auto& sent = requests.back();
    EXPECT_EQ(sent.path, c.vendor_path);
    EXPECT_EQ(sent.keys, *c.keys) << c.shop_type;
    json body = sent.Body();
    EXPECT_EQ(body["shop_id"], kShop);
    // The goods id is text in the table and in the task, but the vendor gets it as a number.
    EXPECT_EQ(body["goods_id"], std::stoll(goods_id));
    EXPECT_EQ(body["source_txt"], fakes::DraftDesk::DraftBody(goods_id));
    for (const auto& [key, value] : c.sent) EXPECT_EQ(body[key], value) << c.shop_type << " " << key;
    // Working the fake's listing out again from the request shows that postdata holds the vendor's
    // answer unchanged; the check on the uploaded listing then follows the same text into the
    // archive.
    EXPECT_EQ(row.Text("postdata"), fakes::FakeVendorDraft::ListingFor(body));
    auto uploads = erp_.listings_at(c.upload_path);
    ASSERT_EQ(uploads.size(), uploads_before + 1) << c.shop_type;
    EXPECT_EQ(uploads.back().op, c.op);
    EXPECT_EQ(uploads.back().entry_name, "choiceSave.txt");
    EXPECT_EQ(uploads.back().listing, row.Text("postdata"));
    if (c.shop_type == 4) {
      json attributes = json::parse(row.Text("attribute"));
      ASSERT_EQ(attributes.size(), 2u);
      EXPECT_EQ(attributes[0]["attributeName"], "Color");
      EXPECT_EQ(attributes[1]["attributeName"], "Size");
      EXPECT_EQ(attributes[1]["optionsNum"], 0);
      EXPECT_EQ(body["attribute"], row.Text("attribute"));
      EXPECT_EQ(body["xinghao"], bid);
      EXPECT_TRUE(HasLine("[YUNUP] 流程2：产品信息读取成功:" + std::to_string(bid)));
    } else {
      EXPECT_EQ(body["id"], bid);
    }
  }
  // Each upload sends the listing as an archive entry, so an equal count means no zip file was
  // left behind in the working folder.
  EXPECT_EQ(Archives(), archives);
}

TEST_F(DraftWorkerTest, ADraftThatCannotBeReadMarksTheRowFailed) {
  UseDraftShop(1);
  // The dumped JSON ends in two quotes and a brace, so inserting before the last two characters
  // puts the padding inside the empty data string. The bare body has 29 bytes, so a size of 500
  // adds 471 letters and stays valid JSON. The size asked for must not be below the bare length,
  // since the subtraction is unsigned.
  auto sized = [](size_t bytes, int code) {
    std::string body = json{{"code", code}, {"msg", ""}, {"data", ""}}.dump();
    body.insert(body.size() - 2, std::string(bytes - body.size(), 'x'));
    return body;
  };
  // 500 bytes fail and 501 pass, so a body has to be longer than 500. The code 1 body (900 bytes)
  // and the HTML body (613) are above that limit and so fail for their own reasons.
  const struct {
    const char* name;
    std::string body;  // empty: the id is unknown to the ERP
    int64_t is_pullok;
  } cases[] = {
      {"exactly 500 bytes", sized(500, 0), 2},
      {"501 bytes", sized(501, 0), 1},
      {"code 1", sized(900, 1), 2},
      {"not JSON", "<html>" + std::string(600, 'x') + "</html>", 2},
      {"unknown draft", "", 2},
  };
  for (const auto& c : cases) {
    // The loop variable is a reference into the array, so the pointer difference is the case's
    // index and the goods ids run 9000, 9001 and so on. A copy would break this.
    const std::string goods_id = std::to_string(9000 + (&c - cases));
    if (!c.body.empty()) erp_.drafts().SetDraftBody(goods_id, c.body);
    const int64_t bid = AddGoods(goods_id, 1);
    Run(Step(models::kStepPullGoodsInfoDraft, bid, 1, goods_id));
    EXPECT_EQ(Goods(bid).Int("is_pullok"), c.is_pullok) << c.name;
    // A failed read leaves the row at step 1, where the start action can pick it up again; a good
    // one moves it to step 2.
    EXPECT_EQ(Goods(bid).Int("step_status"), c.is_pullok == 1 ? 2 : 1) << c.name;
    EXPECT_EQ(HasLine("[YUNUP]产品信息读取失败: " + std::to_string(bid)), c.is_pullok == 2) << c.name;
  }
}

// Of the five replies just a real listing counts as applied. The others, including no answer at
// all, give is_pullok 4, keep the row at step 2, store no postdata and queue no upload.
TEST_F(DraftWorkerTest, VendorAnswersDecideWhetherTemplatesWereApplied) {
  UseDraftShop(1);
  const struct {
    VendorReplyMode mode;
    int64_t is_pullok;
    int64_t step_status;
  } cases[] = {
      {VendorReplyMode::Listing, 3, 3},     {VendorReplyMode::Throwable, 4, 2}, {VendorReplyMode::Short, 4, 2},
      {VendorReplyMode::ServerError, 4, 2}, {VendorReplyMode::Hang, 4, 2},
  };
  for (const auto& c : cases) {
    vendor_.SetReply(c.mode);
    const std::string goods_id = std::to_string(800 + static_cast<int>(c.mode));
    const int64_t bid = ReadyGoods(goods_id, R"({"method_name":"m1"})");
    // The row is put at step 2 by hand with a stored draft, so the apply step can run without the
    // reading step before it.
    ASSERT_TRUE(db_.Update("fa_productbox", {{"step_status", int64_t{2}}, {"source_txt", "{}"}}, "id = ?", {bid}).ok());
    Run(Step(models::kStepApplyMobanDraft, bid, 1, goods_id));
    platform::Row row = Goods(bid);
    EXPECT_EQ(row.Int("is_pullok"), c.is_pullok) << static_cast<int>(c.mode);
    EXPECT_EQ(row.Int("step_status"), c.step_status) << static_cast<int>(c.mode);
    EXPECT_EQ(row.Text("postdata").empty(), c.is_pullok == 4);
    // A refusal names its reason beside the goods, where the seller reads the log.
    EXPECT_EQ(HasLine("[YUNUP]模板应用失败:" + std::to_string(bid) + " "), c.is_pullok == 4)
        << static_cast<int>(c.mode);
    // Looked at before Drain, which would use up the upload task. Draining afterwards leaves the
    // queue empty for the next case's count.
    auto queued = Waiting();
    EXPECT_EQ(queued.size(), c.is_pullok == 3 ? 1u : 0u);
    if (!queued.empty()) {
      EXPECT_EQ(models::DecodePublicProductBoxPayload(queued[0].payload)->msgtype, "publicdraft");
    }
    Drain();
  }
  EXPECT_TRUE(HasLine("[YUNUP]模板应用失败:"));
}

// The method name becomes part of the vendor's path, as in /index.php/api/m1/applymoban_remote, so
// "../../admin" would change the address called and is refused. Type 3 is used because it has no
// default method, which makes the empty name a failure as well.
TEST_F(DraftWorkerTest, TemplateProblemsStopTheStepWithAFailedRowAndNoVendorCall) {
  UseDraftShop(3);
  const struct {
    const char* name;
    const char* comcontent;
    bool drop_quote;
    bool drop_size;
  } cases[] = {
      {"method name with a path in it", R"({"method_name":"../../admin"})", false, false},
      {"no method for a local shop", R"({"method_name":""})", false, false},
      {"undecodable quote template", "{broken", false, false},
      {"quote template deleted", R"({"method_name":"m3"})", true, false},
      {"size template deleted", R"({"method_name":"m3"})", false, true},
  };
  for (const auto& c : cases) {
    const std::string goods_id = std::to_string(600 + (&c - cases));
    const int64_t bid = ReadyGoods(goods_id, c.comcontent);
    ASSERT_TRUE(db_.Update("fa_productbox", {{"step_status", int64_t{2}}}, "id = ?", {bid}).ok());
    if (c.drop_quote) {
      // The template row goes while the goods row keeps its id, so the step meets a reference to
      // nothing.
      ASSERT_TRUE(db_.Exec("DELETE FROM fa_size_mb WHERE id = ?", {Goods(bid).Int("quotemb_id")}).ok());
    }
    if (c.drop_size) {
      ASSERT_TRUE(db_.Exec("DELETE FROM fa_size_mb WHERE id = ?", {Goods(bid).Int("sizemb_id")}).ok());
    }
    Run(Step(models::kStepApplyMobanDraft, bid, 3, goods_id));
    EXPECT_EQ(Goods(bid).Int("is_pullok"), 4) << c.name;
    EXPECT_TRUE(HasLine("[YUNUP]模板应用失败:" + std::to_string(bid))) << c.name;
  }
  // Checked once after the loop, so it covers all five cases: the problems are found before any
  // request goes out.
  EXPECT_TRUE(vendor_.requests().empty());
}

// A plain refusal is known to have published nothing, so the row is failed. An answer that cannot
// be read, or a server error, does not tell whether the ERP took the goods, so the row becomes
// unknown. A refusal saying the product is already published counts as published.
TEST_F(DraftWorkerTest, UploadAnswersDecideThePublishStateAndAnUnknownOneIsNeverSentTwice) {
  UseDraftShop(1);
  const size_t archives = Archives();
  const int64_t other = AddGoods("499", 3);  // a second row, for a bulk choice
  const struct {
    ListingReply mode;
    const char* message;
    int64_t status;
    int64_t step_status;
    const char* line;
  } cases[] = {
      {ListingReply::Accept, "", models::kDraftRowPublished, 4, nullptr},
      {ListingReply::Reject, "价格不能为空", models::kDraftRowFailed, 3, "[YUNUP]价格不能为空"},
      {ListingReply::Reject, "该产品已经发布成功,不能重复发布", models::kDraftRowPublished, 4, nullptr},
      {ListingReply::BrokenJson, "", models::kDraftRowUnknown, 3, "[YUNUP]发布失败:"},
      {ListingReply::ServerError, "", models::kDraftRowUnknown, 3, "[YUNUP]发布失败:"},
  };
  for (const auto& c : cases) {
    // Two cases look for the same text, so lines from an earlier case are cleared to keep them
    // from matching.
    ASSERT_TRUE(kv_.Del("sse_list").ok());
    erp_.SetListingReply(c.mode, c.message);
    const std::string goods_id = std::to_string(500 + (&c - cases));
    const int64_t bid = AddGoods(goods_id, 3);
    // The listing is written straight to the row, so the upload step can run with no vendor call
    // before it.
    ASSERT_TRUE(db_.Update("fa_productbox", {{"postdata", R"({"listing":1})"}}, "id = ?", {bid}).ok());
    const size_t before = erp_.listings().size();
    Run(Step(models::kStepPublicDraft, bid, 1, goods_id));
    EXPECT_EQ(Goods(bid).Int("status"), c.status) << c.message << static_cast<int>(c.mode);
    EXPECT_EQ(Goods(bid).Int("step_status"), c.step_status) << static_cast<int>(c.mode);
    if (c.line) {
      EXPECT_TRUE(HasLine(c.line)) << c.line;
    }
    EXPECT_EQ(erp_.listings().size(), before + 1);
    // The rest is about rows with an unknown outcome; the settled cases end here.
    if (c.status != models::kDraftRowUnknown) continue;
    // The same task delivered again (the queue's at-least-once delivery) finds the row settled.
    Run(Step(models::kStepPublicDraft, bid, 1, goods_id));
    EXPECT_EQ(erp_.listings().size(), before + 1) << "posted twice";
    EXPECT_EQ(Goods(bid).Int("status"), models::kDraftRowUnknown);
    // A bulk action leaves it alone; the seller's choice of the row alone sends it again, once.
    const std::string both = std::to_string(bid) + "," + std::to_string(other);
    ASSERT_EQ(Call("HandlePublicOrder_draft", {{"ids", both}})["status"], 1);
    EXPECT_EQ(Goods(bid).Int("status"), models::kDraftRowUnknown);
    // The bulk choice has queued the other row. Its task is dropped here, or Drain would upload
    // that row too and the count of before + 2 would no longer fit.
    ASSERT_EQ(Call("DeleteRedisTask_product_draft")["status"], 1);
    ASSERT_EQ(Call("HandlePublicOrder_draft", {{"ids", std::to_string(bid)}})["status"], 1);
    EXPECT_EQ(Goods(bid).Int("status"), models::kDraftRowQueued);
    erp_.SetListingReply(ListingReply::Accept);
    Drain();
    // One post from the first run and one from the seller's single choice; the repeated delivery
    // and the bulk action added none.
    EXPECT_EQ(erp_.listings().size(), before + 2);
    EXPECT_EQ(Goods(bid).Int("status"), models::kDraftRowPublished);
  }
  EXPECT_EQ(Archives(), archives);
}

// A row found "sending" belongs to a post that is running, or to one cut off mid-post (its note
// gone): neither is posted again by a delivery or a bulk start; the second turns "unknown". A row
// another task has noted but not yet claimed is left to that task.
TEST_F(DraftWorkerTest, ARowAlreadyClaimedIsNeverPostedAgain) {
  // The four cases pair a starting status with a note, and the upload step must post in none of
  // them. Two keep the status they had, because the work belongs to another task, and two turn
  // from sending to unknown.
  UseDraftShop(1);
  // The note names the task holding the claim: another task's note is a post still running; no
  // note, or this same task's, is a run cut off after the claim.
  struct Case {
    const char* name;
    const char* goods_id;
    std::optional<std::string> note;
    int start, status;
  };
  const Case cases[] = {
      {"another task posting", "601", "sending:task-a", models::kDraftRowSending, models::kDraftRowSending},
      {"no note left", "602", std::nullopt, models::kDraftRowSending, models::kDraftRowUnknown},
      {"the same task delivered again", "603", "sending:task-b", models::kDraftRowSending, models::kDraftRowUnknown},
      {"another task between its note and its claim", "604", "sending:task-a", models::kDraftRowQueued,
       models::kDraftRowQueued},
  };
  for (const auto& c : cases) {
    const int64_t bid = AddGoods(c.goods_id, 3);
    ASSERT_TRUE(
        db_.Update("fa_productbox", {{"postdata", R"({"listing":1})"}, {"status", int64_t{c.start}}}, "id = ?", {bid})
            .ok());
    if (c.note) {
      // The note expires after 600 seconds, far longer than a case runs, so it is still there when
      // the step looks for it.
      ASSERT_TRUE(kv_.SetEx(command::DraftSending(bid), *c.note, 600).ok());
    }
    ASSERT_EQ(Call("HandlePullGoodsInfo_draft")["status"], 1);  // "2.开始任务" over every row
    // Empties the queue after the bulk start, so the task run on the next line is the only one
    // that could touch this row.
    ASSERT_EQ(Call("DeleteRedisTask_product_draft")["status"], 1);
    // Runs under the name task-b: the note in the third case is its own, while the task-a notes in
    // the first and last belong to someone else.
    Run(Step(models::kStepPublicDraft, bid, 1, c.goods_id), "task-b");
    EXPECT_TRUE(erp_.listings().empty()) << c.name;
    EXPECT_EQ(Goods(bid).Int("status"), c.status) << c.name;
    ASSERT_TRUE(kv_.Del(command::DraftSending(bid)).ok());
  }
}

// While the flag is up, tasks are dropped before they do anything: the row keeps step 1 and no
// draft is read from the ERP. It can therefore be started again later, as the second half does.
TEST_F(DraftWorkerTest, TheCancelFlagDropsTasksWithALineAndADraftActionLowersIt) {
  UseDraftShop(1);
  const int64_t bid = ReadyGoods("901", R"({"method_name":"m1"})");
  context_->cancel.Raise(command::WorkKind::Drafts);
  Run(Step(models::kStepPullGoodsInfoDraft, bid, 1, "901"));
  // A page task has no label of its own in the cancel line and no goods row, hence the empty
  // brackets and the number 0 expected below.
  Run({"pullonepagelist", kShop, "", 0, 1, 1, 1});
  Run(Step(models::kStepPublicDraft, bid, 1, "901"));
  EXPECT_TRUE(HasLine("[YUNUP]采集箱任务取消：任务类型：【读取商品信息】 序号" + std::to_string(bid)));
  EXPECT_TRUE(HasLine("[YUNUP]采集箱任务取消：任务类型：【】 序号0"));
  EXPECT_TRUE(HasLine("[YUNUP]采集箱任务取消：任务类型：【发布任务】 序号" + std::to_string(bid)));
  EXPECT_EQ(Goods(bid).Int("step_status"), 1);
  EXPECT_TRUE(erp_.drafts().reads().empty());
  ASSERT_EQ(Call("HandlePullGoodsInfo_draft", {{"ids", std::to_string(bid)}})["status"], 1);
  // The flag has to be down before Drain, or the tasks just queued would be cancelled like the
  // ones before.
  EXPECT_FALSE(context_->cancel.IsRaised(command::WorkKind::Drafts));
  Drain();
  EXPECT_EQ(Goods(bid).Int("step_status"), 4);
}

// The hundredth task only brings the counter to 100. The task after it writes the line and sets
// the counter back to 0, and the next one counts 1 again, so one round takes 101 tasks.
TEST_F(DraftWorkerTest, EveryHundredTasksOfAShopAreReportedAndCountingStartsAgain) {
  UseDraftShop(1);
  const std::string key = command::YunupTaskNumHash(kShop);
  // Starting from 99 reaches the limit with a single task instead of a hundred.
  ASSERT_TRUE(kv_.HSet(key, "yunup_tasknum", "99").ok());
  // An empty msgtype names no step, yet the task is still counted for its shop.
  Run({"", kShop, "", 0, 1, 0, 0});
  EXPECT_EQ(kv_.HGet(key, "yunup_tasknum")->value_or(""), "100");
  EXPECT_FALSE(HasLine("[YUNUP]： 店铺：7001 任务进行中"));
  Run({"", kShop, "", 0, 1, 0, 0});
  EXPECT_TRUE(HasLine("[YUNUP]： 店铺：7001 任务进行中,已完成100个任务..."));
  EXPECT_EQ(kv_.HGet(key, "yunup_tasknum")->value_or(""), "0");
  Run({"", kShop, "", 0, 1, 0, 0});
  EXPECT_EQ(kv_.HGet(key, "yunup_tasknum")->value_or(""), "1");
}

TEST_F(DraftWorkerTest, ManualActionsTakeOnlyRowsAtTheirStep) {
  UseDraftShop(1);
  std::vector<int64_t> bids;
  // Rows are added in step order, so bids[n] is the row at step n.
  for (int step = 0; step <= 4; ++step) bids.push_back(AddGoods(std::to_string(step), step));
  // Returns the types waiting and then empties the queue, so the next action is judged by its own
  // tasks. A multiset keeps repeats, so a step queued twice would be noticed.
  auto queued_types = [&] {
    std::multiset<std::string> types;
    for (const auto& t : Waiting()) types.insert(models::DecodePublicProductBoxPayload(t.payload)->msgtype);
    EXPECT_EQ(Call("DeleteRedisTask_product_draft")["status"], 1);
    return types;
  };
  EXPECT_EQ(Call("HandlePullGoodsInfo_draft")["status"], 1);
  // Without ids the start takes the rows at steps 1, 2 and 3 and gives each the task for its own
  // step. Steps 0 and 4 get nothing: one has no templates yet and the other is finished.
  EXPECT_EQ(queued_types(), (std::multiset<std::string>{"applymoban_draft", "publicdraft", "pullgoodsinfo_draft"}));
  EXPECT_EQ(Call("HandleApplyMoban_draft")["status"], 1);
  EXPECT_EQ(queued_types(), (std::multiset<std::string>{"applymoban_draft"}));
  // The apply action marks the row it queued with 10 at once, before a worker has run; the row at
  // step 3 keeps its 0.
  EXPECT_EQ(Goods(bids[2]).Int("is_pullok"), 10);
  EXPECT_EQ(Goods(bids[3]).Int("is_pullok"), 0);
  // Both rows are named, but the one at step 1 has no listing to upload yet, so just the row at
  // step 3 is queued and its neighbour's status stays 0.
  EXPECT_EQ(
      Call("HandlePublicOrder_draft", {{"ids", std::to_string(bids[1]) + "," + std::to_string(bids[3])}})["status"], 1);
  EXPECT_EQ(queued_types(), (std::multiset<std::string>{"publicdraft"}));
  EXPECT_EQ(Goods(bids[3]).Int("status"), 3);
  EXPECT_EQ(Goods(bids[1]).Int("status"), 0);
  // When no chosen row is at the action's step, the call answers with an error instead of an empty
  // success.
  EXPECT_EQ(Call("HandleApplyMoban_draft", {{"ids", std::to_string(bids[0])}}),
            (json{{"status", -1}, {"message", "shop_id 为空操作出错"}}));
  // A step task for a row that has moved on does nothing.
  Run(Step(models::kStepPullGoodsInfoDraft, bids[4], 1, "4"));
  EXPECT_TRUE(erp_.drafts().reads().empty());
}

}  // namespace
}  // namespace quvix::testing
