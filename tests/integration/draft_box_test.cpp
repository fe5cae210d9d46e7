// Counting and pulling the draft box into the goods box, its list and deletes, and the template
// downloads and choice, against the fake ERP.
#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include "command/redis_keys.h"
#include "integration/draft_fixture.h"
#include "tasks/enqueue_options.h"
#include "tools/draft_list.h"

namespace quvix::testing {
namespace {

using json = nlohmann::ordered_json;

// Short names for the calls these tests repeat. `Count` and `Pull` go through the methods a client
// would call, while `PullPage` runs the page tool directly, without the queue or the worker.
class DraftBoxTest : public DraftTest {
 protected:
  // This overload asks the ERP for the draft count. Declaring it hides the inherited `Count`,
  // which runs an SQL count, so the using line below brings that one back.
  json Count() { return Call("PullGoodsNum_draft", {{"shop_id", std::to_string(kShop)}}); }
  json Pull() { return Call("PullGoodsList_draft", {{"shop_id", std::to_string(kShop)}}); }
  int64_t Stored() { return Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE shop_id = ?", {kShop}); }
  using DraftTest::Count;
  // The shop type is passed in here and not read from the shop's row, so a test can try another
  // type without setting up a new shop.
  tools::DraftPageResult PullPage(int page, int shop_type = 1) {
    return tools::PullGoodsList_OnePage_Draft(*context_, kv_, kShop, kCookie, shop_type, page);
  }
};

TEST_F(DraftBoxTest, CountingStoresTheTotalAndPagesAreQueuedThreeSecondsApart) {
  UseDraftShop(1);
  // The totals sit around the page size of 300: 300 drafts fill one page, 301 need a second, and
  // 601 need a third for a single draft.
  const struct {
    int drafts;
    std::vector<int> pages;
  } cases[] = {{301, {1, 2}}, {601, {1, 2, 3}}, {300, {1}}};
  for (const auto& c : cases) {
    // Tasks of the case before are still queued, as nothing runs them here. Left in place, the
    // second case would find 2 + 3 tasks instead of 3.
    ASSERT_TRUE(kv_.Command({"FLUSHDB"}).ok());
    erp_.drafts().SetDrafts(c.drafts);
    // The count has to come before the pull, which works out its pages from the total stored for
    // the shop.
    ASSERT_EQ(Count()["status"], 1);
    EXPECT_EQ(this->Count("SELECT total_num AS n FROM fa_shop WHERE shop_id = ?", {kShop}), c.drafts);
    // Taken before the pull, so the measured delays can only come out slightly long.
    const int64_t before_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    json answer = Pull();
    EXPECT_EQ(answer["message"], "操作成功,请手动刷新界面");
    auto waiting = Waiting();
    ASSERT_EQ(waiting.size(), c.pages.size()) << c.drafts;
    // `Waiting` puts pending tasks before scheduled ones and promises no order by time, so the
    // tasks are sorted by due time before they are matched with page numbers.
    std::sort(waiting.begin(), waiting.end(),
              [](const auto& a, const auto& b) { return a.next_process_ms < b.next_process_ms; });
    for (size_t i = 0; i < waiting.size(); ++i) {
      auto payload = models::DecodePublicProductBoxPayload(waiting[i].payload);
      ASSERT_TRUE(payload.ok());
      EXPECT_EQ(payload->msgtype, "pullonepagelist");
      EXPECT_EQ(payload->pageno, c.pages[i]);
      EXPECT_EQ(payload->totalpage, static_cast<int>(c.pages.size()));
      // Page 1 is due after 3000 ms, page 2 after 6000 and page 3 after 9000. The tolerance is
      // half of one step, so a page in its neighbour's slot would not pass.
      EXPECT_NEAR(waiting[i].next_process_ms - before_ms, c.pages[i] * 3000, 1500);
    }
  }
  // A count of zero is itself a success; it is the pull after it that refuses.
  erp_.drafts().SetDrafts(0);
  ASSERT_EQ(Count()["status"], 1);
  EXPECT_EQ(Pull(), (json{{"status", -1}, {"message", "商品数量为0,无法读取"}}));
}

TEST_F(DraftBoxTest, CountAndPullRefuseWithTheirMessages) {
  EXPECT_EQ(Call("PullGoodsNum_draft", {{"shop_id", "x"}})["message"], "店铺ID不能为空");
  // No shop has been set up yet at this point, so the call is refused before the ERP matters.
  EXPECT_EQ(Count()["message"], "请启用要操作的店铺");
  UseDraftShop(1);
  // An error code from the ERP and a body that cannot be read give the seller the same message.
  erp_.drafts().SetListReply(fakes::DraftListReply::CodeError);
  EXPECT_EQ(Count(), (json{{"status", -1}, {"message", "获取分类列表出错"}}));
  erp_.drafts().SetListReply(fakes::DraftListReply::Broken);
  EXPECT_EQ(Count()["message"], "获取分类列表出错");
  // The shop stays enabled and only its cookie goes, so the refusal is about the cookie. Count and
  // pull both check it.
  ASSERT_TRUE(db_.Exec("UPDATE fa_shop SET cookie = ''").ok());
  EXPECT_EQ(Count()["message"], "没有cookie信息");
  EXPECT_EQ(Pull()["message"], "没有cookie信息");
}

TEST_F(DraftBoxTest, PageFailuresGiveTheirMessagesAndStoreNothing) {
  UseDraftShop(4);
  // Each case breaks the page in one way, and the number in the message tells which check stopped
  // it. The last case has five drafts, but none with an AliExpress address. For shop type 4 they
  // are all filtered out, which gives the same message as an empty list.
  const struct {
    const char* name;
    std::function<void()> arrange;
    int shop_type;
    std::string message;
  } cases[] = {
      {"broken body", [&] { erp_.drafts().SetListReply(fakes::DraftListReply::Broken); }, 1, "获取数据错误2"},
      {"code 1", [&] { erp_.drafts().SetListReply(fakes::DraftListReply::CodeError); }, 1, "获取数据错误3 返回码错误1"},
      {"no drafts", [&] { erp_.drafts().SetDrafts(0); }, 1, "获取数据错误4 无数量"},
      {"empty list", [&] { erp_.drafts().SetListReply(fakes::DraftListReply::Empty); }, 1, "获取数据错误5 数组长度为0"},
      {"not an AliExpress page", [&] { erp_.drafts().SetDrafts(5, 1, "https://www.1688.com/item/1.html"); }, 4,
       "获取数据错误5 数组长度为0"},
  };
  for (const auto& c : cases) {
    // Puts the fake ERP back to a normal reply with five drafts, so that a case meets only its own
    // fault and not the one before.
    erp_.drafts().SetListReply(fakes::DraftListReply::Normal);
    erp_.drafts().SetDrafts(5);
    c.arrange();
    // Only the beginning is compared, as a message may carry further detail after it.
    EXPECT_TRUE(PullPage(1, c.shop_type).Message.starts_with(c.message))
        << c.name << ": " << PullPage(1, c.shop_type).Message;
    EXPECT_EQ(Stored(), 0) << c.name;
  }
  // Only AliExpress product pages are kept for an AliExpress Choice shop; the vi site counts.
  erp_.drafts().SetListReply(fakes::DraftListReply::Normal);
  // Three drafts pass the same filter that emptied the last case, which shows that type 4 is not
  // simply refused.
  erp_.drafts().SetDrafts(3, 1, "https://vi.aliexpress.com/item/9.html");
  EXPECT_TRUE(PullPage(1, 4).ok());
  EXPECT_EQ(Stored(), 3);
}

TEST_F(DraftBoxTest, PagesStoreEachDraftOnceEvenWhenPagesOverlapOrRunTogether) {
  UseDraftShop(1);
  // 601 drafts make pages of 300, 300 and 1, and the overlap makes neighbouring pages repeat some
  // of each other's drafts.
  erp_.drafts().SetDrafts(601);
  erp_.drafts().SetOverlap(10);
  std::vector<std::thread> pulls;
  // Each page is pulled twice at the same time, so the same draft is offered by two threads at
  // once as well as by overlapping pages.
  for (int page : {1, 2, 3, 1, 2, 3}) pulls.emplace_back([this, page] { PullPage(page); });
  for (auto& t : pulls) t.join();
  // The plain count shows that no draft was stored twice or lost; the distinct count below shows
  // that the 601 rows are 601 different drafts.
  EXPECT_EQ(Stored(), 601);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT goods_id) AS n FROM fa_productbox"), 601);
  auto row = db_.Query("SELECT * FROM fa_productbox WHERE goods_id = '880000001'");
  ASSERT_TRUE(row && row->size() == 1);
  EXPECT_EQ(row->front().Text("goods_title"), "草稿商品 1");
  EXPECT_EQ(row->front().Text("main_imgurl"), "https://img.example/880000001.jpg");
  EXPECT_EQ(row->front().Text("variationliststr"), R"([{"sku":"S"}])");
  EXPECT_EQ(row->front().Int("category_id"), 5000);
  EXPECT_EQ(row->front().Int("step_status"), 0);
  // The drafts of page 1 are all marked in Redis by now, so another pull finds nothing new and
  // says so instead of storing them again.
  EXPECT_EQ(PullPage(1).Message, "获取数据错误7  redis里已经有数据 ");
}

TEST_F(DraftBoxTest, AFailedInsertRollsThePageBackAndReleasesItsDrafts) {
  UseDraftShop(1);
  erp_.drafts().SetDrafts(3);
  // A picture column too narrow for the drafts' addresses makes the page's insert fail.
  struct NarrowColumn {
    platform::DbPool& db;
    NarrowColumn(platform::DbPool& d) : db(d) {
      EXPECT_TRUE(db.Exec("ALTER TABLE fa_productbox MODIFY main_imgurl VARCHAR(10) NOT NULL DEFAULT ''").ok());
    }
    // The table is shared with other tests, so the width is restored when the scope ends, however
    // it ends.
    ~NarrowColumn() {
      EXPECT_TRUE(db.Exec("ALTER TABLE fa_productbox MODIFY main_imgurl VARCHAR(1024) NOT NULL DEFAULT ''").ok());
    }
  };
  // Declared outside the block so that the result outlives the narrow column and is checked after
  // the table is back to normal.
  tools::DraftPageResult failed;
  {
    NarrowColumn narrow(db_);
    failed = PullPage(1);
  }
  EXPECT_TRUE(failed.Message.starts_with("获取数据错误8 ")) << failed.Message;
  EXPECT_EQ(Stored(), 0);
  // A page marks its goods ids in this Redis set to keep other pulls from storing them. If a
  // failed page left its marks behind, the next pull would take the drafts for stored ones and
  // they would never arrive.
  EXPECT_EQ(kv_.Command({"SCARD", command::GoodsIdSet(kShop)})->integer, 0);
  EXPECT_TRUE(PullPage(1).ok());
  EXPECT_EQ(Stored(), 3);
}

TEST_F(DraftBoxTest, ListFiltersByStepStatusAndGoodsId) {
  UseDraftShop(1);
  // Goods 9000 to 9011 get steps 0 to 4 in turn. Step 0 falls on 9000, 9005 and 9010, and step 1
  // on 9001, 9006 and 9011, three each.
  for (int i = 0; i < 12; ++i) AddGoods(std::to_string(9000 + i), i % 5);
  ASSERT_TRUE(db_.Exec("UPDATE fa_productbox SET status = 2 WHERE goods_id IN ('9001', '9006')").ok());
  // The filter values are one higher than the stored ones: "1" finds step 0 and "3" finds status
  // 2. Of the three goods at step 1, two also have status 2, so both filters together give 2. A
  // search text that is not a number is ignored and lists all 12.
  const struct {
    std::map<std::string, std::string> args;
    int64_t total;
  } cases[] = {
      {{}, 12},
      {{{"hd_order_status1", "1"}}, 3},  // step 0
      {{{"hd_order_status1", "2"}}, 3},  // step 1
      {{{"hd_order_status2", "3"}}, 2},  // publish failed
      {{{"hd_order_status1", "2"}, {"hd_order_status2", "3"}}, 2},
      {{{"orderSearch", "9004"}}, 1},
      {{{"orderSearch", "x"}}, 12},
  };
  for (const auto& c : cases) {
    json answer = Call("FetchList_order_draft", c.args);
    EXPECT_EQ(answer["total"], c.total) << json(c.args).dump();
  }
  // The newest goods come first, so page 1 holds 9011 to 9007 and page 2 starts at 9006.
  json page = Call("FetchList_order_draft", {{"currentPage", "2"}, {"pageSize", "5"}});
  EXPECT_EQ(page["data"].size(), 5u);
  EXPECT_EQ(page["data"][0]["goods_id"], "9006");
  EXPECT_EQ(page["show_shop_id"], kShop);
  EXPECT_EQ(page["show_shop_name"], "店铺7001");
  // A page size below 1 reads as 10 rather than dividing by zero.
  EXPECT_EQ(Call("FetchList_order_draft", {{"pageSize", "0"}})["pageSize"], 10);
  // Goods ids are compared whole: several contain a 1, but none is 1. An empty result has its own
  // message and an empty list.
  json empty = Call("FetchList_order_draft", {{"orderSearch", "1"}});
  EXPECT_EQ(empty["message"], "操作失败2");
  EXPECT_TRUE(empty["data"].empty());
  // The newest counter entry is read after a search that found nothing and still says 12, so the
  // counter does not follow the list's filters.
  auto counters = kv_.Command({"LRANGE", "sse_queue_list", "0", "-1"});
  ASSERT_TRUE(counters && !counters->elements.empty());
  EXPECT_EQ(json::parse(counters->elements.back().str)["taskinfo"]["task5"], 12);
}

TEST_F(DraftBoxTest, DeleteTakesTheSelectedRowsAndEverythingOnlyWhenAskedTo) {
  UseDraftShop(1);
  erp_.drafts().SetDrafts(4);
  ASSERT_TRUE(PullPage(1).ok());
  auto ids = db_.Query("SELECT id FROM fa_productbox ORDER BY id");
  ASSERT_EQ(ids->size(), 4u);
  // An empty selection is refused and must not be read as "delete everything"; only the `all`
  // argument does that.
  EXPECT_EQ(Call("DeleteList_product_draft", {{"ids", ""}}), (json{{"status", -1}, {"message", "请选择要删除的数据"}}));
  EXPECT_EQ(Stored(), 4);
  EXPECT_EQ(Call("DeleteList_product_draft", {{"ids", (*ids)[0].Text("id") + "," + (*ids)[1].Text("id")}})["status"],
            1);
  EXPECT_EQ(Stored(), 2);
  // Deleting selected rows leaves their goods ids marked in Redis, so the next pull does not bring
  // back what the seller has just thrown out.
  EXPECT_EQ(PullPage(1).Message, "获取数据错误7  redis里已经有数据 ");
  EXPECT_EQ(Call("DeleteList_product_draft", {{"all", "1"}})["status"], 1);
  EXPECT_EQ(Stored(), 0);
  // Deleting everything clears the marks too, so the same page can be pulled again from the start.
  EXPECT_TRUE(PullPage(1).ok());
  EXPECT_EQ(Stored(), 4);
}

TEST_F(DraftBoxTest, DroppingTasksEmptiesTheDraftQueue) {
  UseDraftShop(1);
  // With nothing queued, the call still answers with success.
  EXPECT_EQ(Call("DeleteRedisTask_product_draft")["message"], "所有任务取消成功");
  // 700 drafts take pages of 300, 300 and 100, hence three tasks.
  erp_.drafts().SetDrafts(700);
  ASSERT_EQ(Count()["status"], 1);
  ASSERT_EQ(Pull()["status"], 1);
  ASSERT_EQ(Waiting().size(), 3u);
  EXPECT_EQ(Call("DeleteRedisTask_product_draft"), (json{{"status", 1}, {"message", "所有任务取消成功"}}));
  EXPECT_TRUE(Waiting().empty());
}

// The ERP's count is outside input: a box claiming a trillion drafts is read only while its pages
// come back full, a batch of pages at a time.
TEST_F(DraftBoxTest, AnInflatedCountIsCappedAndPagesStopAfterTheFirstShortBatch) {
  UseDraftShop(1);
  // Exactly one batch of full pages. The last page of that batch gives no sign that the box has
  // ended, so the second batch has to be asked for before the end shows.
  const int one_batch = tasks::kDraftPagesPerBatch * tools::kDraftPageSize;
  erp_.drafts().SetDrafts(one_batch);
  // The claim is set apart from the drafts that the fake really holds, so the count and the pages
  // contradict each other.
  erp_.drafts().SetClaimedTotal(1'000'000'000'000);
  ASSERT_EQ(Count()["status"], 1);
  EXPECT_EQ(this->Count("SELECT total_num AS n FROM fa_shop WHERE shop_id = ?", {kShop}), tools::kMaxDraftGoods);
  ASSERT_EQ(Pull()["status"], 1);
  // Only the first batch is queued, whatever the stored total says; later ones depend on what the
  // pages bring.
  EXPECT_EQ(Waiting().size(), static_cast<size_t>(tasks::kDraftPagesPerBatch));
  Drain();
  // The count, the first batch (full, so its last page queued the second), the second (empty).
  EXPECT_EQ(erp_.drafts().list_forms().size(), 1u + 2 * tasks::kDraftPagesPerBatch);
  EXPECT_EQ(Stored(), one_batch);
  EXPECT_TRUE(Waiting().empty());
}

// A seller whose ERP is down is told so, not asked to re-import a good cookie.
TEST_F(DraftBoxTest, AnErpThatCannotBeReachedIsNamedInTheAnswer) {
  UseDraftShop(2);
  // Nothing listens on port 1 of this machine, so the connection is refused at once and the test
  // does not wait for a timeout.
  settings_.endpoints.erp = "http://127.0.0.1:1";
  const std::string unreachable =
      "无法连接ERP服务器(http://127.0.0.1:1): 请求失败: 连接被拒绝 (Couldn't connect to server)";
  // Saving a cookie takes the id of the shop's table row, which is not its `shop_id` of 7001.
  const std::string shop_row = std::to_string(this->Count("SELECT MIN(id) AS n FROM fa_shop", {}));
  // The same connection error reaches the seller through three methods. The template download puts
  // its own words in front; the other two pass it on as it is.
  const struct {
    const char* method;
    std::map<std::string, std::string> args;
    std::string message;
  } cases[] = {
      {"SaveShopCkData", {{"id", shop_row}, {"cookie", "a=1; b=2"}}, unreachable},
      {"PullGoodsNum_draft", {{"shop_id", std::to_string(kShop)}}, unreachable},
      {"HandleDownload_mb_size_draft", {}, "获取分类列表出错" + unreachable},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(c.method, c.args)["message"], c.message) << c.method;
}

TEST_F(DraftBoxTest, SizeTemplatesDownloadPerCategoryAndOnlySizeTemplatesBlockIt) {
  UseDraftShop(2);
  // No size templates are set for category 12. That must not stop the download, which still stores
  // the ones of 11 and 13.
  erp_.drafts().SetCategories({11, 12, 13}, 12);
  erp_.drafts().SetSizeTemplates(11, json::array({{{"id", 501},
                                                   {"templateName", "上衣"},
                                                   {"option1", "Size"},
                                                   {"option2", ""},
                                                   {"value1", "S,M"},
                                                   {"value2", "[1]"}}}));
  // This id is a string, while the one above is a number; both forms have to be stored.
  erp_.drafts().SetSizeTemplates(13, json::array({{{"id", "503"},
                                                   {"templateName", "裤子"},
                                                   {"option1", "Size"},
                                                   {"option2", "Color"},
                                                   {"value1", "L"},
                                                   {"value2", "[3]"}}}));
  // A quote template (`mblx` 4) is there before the first download, which must still go through:
  // only rows with `mblx` 1 block it.
  AddTemplate(4, "", R"({"method_name":"m1"})");
  json answer = Call("HandleDownload_mb_size_draft");
  EXPECT_EQ(answer, (json{{"status", 1}, {"message", "操作成功"}}));
  auto rows = db_.Query("SELECT * FROM fa_size_mb WHERE mblx = 1 ORDER BY mb_id");
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].Int("mb_id"), 501);
  EXPECT_EQ((*rows)[0].Text("value2"), "[1]");
  EXPECT_EQ((*rows)[1].Text("option2"), "Color");
  // The category history is asked for once per download, not once per category.
  auto history = erp_.requests_to("/api/popTemuCategory/historyList.json");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].body, "shopIdStr=7001&platform=popTemu");
  // The rows just stored now block a second download. They have to be deleted below before the
  // replies for empty lists can be reached.
  EXPECT_EQ(Call("HandleDownload_mb_size_draft")["message"], "请清空现有尺码数据再重新下载");

  ASSERT_TRUE(db_.Exec("DELETE FROM fa_size_mb WHERE mblx = 1").ok());
  erp_.drafts().SetCategories({});
  EXPECT_EQ(Call("HandleDownload_mb_size_draft")["message"], "获取分类列表出错categoryList 列表为空");
  // With category 12 alone there are categories but no templates at all, which is a different
  // message from having no categories.
  erp_.drafts().SetCategories({12}, 12);
  EXPECT_EQ(Call("HandleDownload_mb_size_draft")["message"], "尺码列表为空");
}

TEST_F(DraftBoxTest, ProductTemplatesKeepTheirOwnModulesAndArriveOnce) {
  UseDraftShop(1);
  // Builds one module as the ERP sends it. `puid` is 55 here so that the check below can tell that
  // it is not stored as received.
  auto module = [](int id, int template_id) {
    return json{{"moduleName", "M" + std::to_string(id)},
                {"id", id},
                {"puid", 55},
                {"shopId", kShop},
                {"platform", "pddkj"},
                {"templateId", template_id},
                {"data", "{\"k\":1}"},
                {"moduleType", "desc"}};
  };
  erp_.drafts().SetProductTemplates(json::array(
      {{{"id", 61}, {"name", "产品A"}, {"platform", "pddkj"}, {"moduleList", {module(1, 61)}}},
       {{"id", 62}, {"name", "产品B"}, {"platform", "pddkj"}, {"moduleList", {module(2, 62), module(3, 62)}}}}));
  EXPECT_EQ(Call("HandleDownload_mb_product_draft")["message"], "操作成功");
  // The second download is on purpose: the two rows expected below show that templates already
  // stored are not added again.
  EXPECT_EQ(Call("HandleDownload_mb_product_draft")["message"], "操作成功");
  auto rows = db_.Query("SELECT * FROM fa_size_mb WHERE mblx = 2 ORDER BY mb_id");
  ASSERT_EQ(rows->size(), 2u);
  // The text is compared exactly, key order included. `puid` is stored as 0 and `moduleName` moves
  // from first to last place, while `data` stays a string with its quotes escaped.
  EXPECT_EQ(
      (*rows)[0].Text("value2"),
      R"([{"id":1,"puid":0,"shopId":7001,"platform":"pddkj","templateId":61,"data":"{\"k\":1}","moduleType":"desc","moduleName":"M1"}])");
  // Template 62 keeps its own two modules, and the one of template 61 is not among them.
  EXPECT_EQ(json::parse((*rows)[1].Text("value2")).size(), 2u);
  auto asked = erp_.requests_to("/api/userTemplate/quotePageList.json");
  ASSERT_FALSE(asked.empty());
  erp_.drafts().SetProductTemplates(json::array());
  EXPECT_EQ(Call("HandleDownload_mb_product_draft")["message"], "产品列表为0");
}

TEST_F(DraftBoxTest, TemplateChoiceMarksRowsReadyAndTheListsShowEachKind) {
  UseDraftShop(1);
  // Goods `b` starts at step 3, which shows that choosing templates sets a row back to step 1 and
  // does not only move rows forward from 0.
  const int64_t a = AddGoods("1"), b = AddGoods("2", 3), c = AddGoods("3");
  const int64_t size = AddTemplate(1, "[1]"), quote = AddTemplate(4, "", "{}");
  json lists = Call("FetchList_select_template");
  EXPECT_EQ(lists["size_data"].size(), 1u);
  // No product template exists in this test, and its list then reads as null, not as an empty
  // array.
  EXPECT_TRUE(lists["product_data"].is_null());
  EXPECT_EQ(lists["quote_data"][0]["id"], quote);
  EXPECT_EQ(Call("HandleSaveSelectsizemb", {{"sizemb_id", std::to_string(size)}})["message"], "请选择要应用模板的商品");
  EXPECT_EQ(Call("HandleSaveSelectsizemb", {{"ids", std::to_string(a) + "," + std::to_string(b)},
                                            {"sizemb_id", std::to_string(size)},
                                            {"quotemb_id", std::to_string(quote)}})["status"],
            1);
  EXPECT_EQ(Goods(a).Int("step_status"), 1);
  EXPECT_EQ(Goods(b).Int("step_status"), 1);
  EXPECT_EQ(Goods(b).Int("sizemb_id"), size);
  EXPECT_EQ(Goods(c).Int("step_status"), 0);
  // `is_applyall` reaches all three goods although only `a` is named. No size template is sent
  // this time, so the earlier choice becomes 0 and is not kept, and a product id that is not a
  // number does no harm to the call.
  EXPECT_EQ(Call("HandleSaveSelectsizemb",
                 {{"ids", std::to_string(a)}, {"is_applyall", "1"}, {"productmb_id", "x"}})["status"],
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE step_status = 1 AND sizemb_id = 0"), 3);

  EXPECT_EQ(Call("SaveTemplate_sizemb", {{"id", std::to_string(size)}, {"template_name", "新名"}})["status"], 1);
  // The list holds both kinds, the size template and the quote template.
  EXPECT_EQ(Call("FetchList_sizetemplate_draft")["data"].size(), 2u);
  // An id of 0 is refused with a message; the real delete follows.
  EXPECT_EQ(Call("DeleteTemplate_sizemb", {{"id", "0"}})["message"], "id 不能为0");
  EXPECT_EQ(Call("DeleteTemplate_sizemb", {{"id", std::to_string(size)}})["status"], 1);
  // One template has been deleted singly, so this call has the quote template left to remove, and
  // the table ends empty.
  EXPECT_EQ(Call("DeleteList_sizetemplate")["status"], 1);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_size_mb"), 0);
}

TEST_F(DraftBoxTest, QuoteTemplatesRefuseMethodNamesThatAreNotOnePathSegment) {
  UseDraftShop(2);
  // Gives the fake ERP one product to quote from, under the id 12345. Other ids have none.
  erp_.SetProduct("/api/popTemuProduct/quoteEdit.json", "12345", Fixture("temu.json"));
  // Each name breaks the rule in its own way: climbing up a path, adding a second segment,
  // starting a query string, and using letters outside ASCII.
  for (const char* bad : {"../admin", "a/b", "m?x=1", "名字"})
    EXPECT_EQ(
        Call("AddQuoteTemplate_draft", {{"quote_id", "12345"}, {"mb_name", "报价"}, {"method_name", bad}})["message"],
        "方法名只能包含字母、数字、下划线和减号")
        << bad;
  // One name with the permitted kinds of characters together: letters, an underscore, a hyphen and
  // a digit.
  EXPECT_EQ(Call("AddQuoteTemplate_draft", {{"quote_id", "12345"}, {"mb_name", "报价"}, {"method_name", "shop_v-2"}}),
            (json{{"status", 1}, {"message", "插入成功"}}));
  // The fake has no product 404, so the read fails. Only the start of the message is compared, as
  // the rest depends on the ERP's reply.
  EXPECT_EQ(
      Call("AddQuoteTemplate_draft", {{"quote_id", "404"}, {"mb_name", "报价"}})["message"].get<std::string>().rfind(
          "读取引用数据失败", 0),
      0u);
}

}  // namespace
}  // namespace quvix::testing
