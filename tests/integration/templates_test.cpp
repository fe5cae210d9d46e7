/*
 * Calls the template screens' methods by name and checks both the JSON answer and the rows left in
 * the database. The tests pick a shop with UseShop first, because the answers depend on the active
 * shop and the imports also on its type. Import tests then give erp_ a product body for a path and
 * quote id before making the call. Template rows live in fa_template_replace, told apart by mblx,
 * and fixed images in fa_image_system_mb.
 */
#include <set>

#include "integration/quote_fixture.h"

namespace quvix::testing {
namespace {

// Rows are seeded with plain inserts, not through the calls under test, so a list test does not
// depend on the adding code.
class TemplatesTest : public QuoteTest {
 protected:
  // Writes a row of whichever kind mblx names, not just SKU rows. The shop is fixed at 1001, so a
  // test has to select that shop to see these rows. Returns 0 if the insert fails.
  int64_t AddSku(const std::string& content, int status = 1, int mblx = 3, const std::string& quote_id = "") {
    auto added = db_.Insert("fa_template_replace", {{"shop_id", int64_t{1001}},
                                                    {"mblx", int64_t{mblx}},
                                                    {"template_content", content},
                                                    {"status", int64_t{status}},
                                                    {"quote_id", quote_id}});
    return added ? static_cast<int64_t>(added->insert_id) : 0;
  }
  // A multiset ignores row order but still notices a duplicate. The query does not filter by shop,
  // so rows left by an earlier shop are included unless the test clears the table first.
  std::multiset<std::pair<std::string, std::string>> Templates(int mblx) {
    std::multiset<std::pair<std::string, std::string>> out;
    auto rows =
        db_.Query("SELECT template_content, replaced_content FROM fa_template_replace WHERE mblx = ?", {int64_t{mblx}});
    for (const auto& r : *rows) out.insert({r.Text("template_content"), r.Text("replaced_content")});
    return out;
  }
};

TEST_F(TemplatesTest, ListsFilterByStatusAndQuoteAndAnswerEmptyPages) {
  UseShop(1001, 1);
  AddSku("a", 1);
  AddSku("b", 0);
  AddSku("c", 1);
  AddSku("other kind", 1, 4);
  // The filter value is one above the stored status: "1" asks for status 0 and gives b, "2" asks
  // for status 1 and gives c and a. "0" and the empty string both mean no filter. Rows come newest
  // first, and the kind 4 row never appears.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"0", {"c", "b", "a"}}, {"", {"c", "b", "a"}}, {"1", {"b"}}, {"2", {"c", "a"}}};
  for (const auto& [filter, want] : cases) {
    auto page =
        Call("FetchList_skumoban_localup", {{"order_status1", filter}, {"currentPage", "1"}, {"pageSize", "10"}});
    ASSERT_EQ(page["message"], "操作成功") << filter;
    std::vector<std::string> got;
    for (const auto& item : page["data"]) got.push_back(item["template_content"]);
    EXPECT_EQ(got, want) << filter;
    EXPECT_EQ(page["total"], want.size());
  }
  // Three rows at two per page leave one on page 2, while total still counts the whole list.
  auto second = Call("FetchList_skumoban_localup", {{"currentPage", "2"}, {"pageSize", "2"}});
  EXPECT_EQ(second["data"].size(), 1u);
  EXPECT_EQ(second["total"], 3);

  AddSku("k1", 1, 5, "Q1");
  AddSku("k2", 1, 5, "Q2");
  auto skc = Call("FetchList_skcmoban_localup", {{"quote_id", "Q2"}});
  ASSERT_EQ(skc["data"].size(), 1u);
  EXPECT_EQ(skc["data"][0]["template_content"], "k2");
  EXPECT_EQ(Call("FetchList_skcmoban_localup", {})["total"], 2);

  // No kind 2 row exists yet. An empty list is answered with status -1, and page 3 is reported
  // back as page 1.
  auto empty = Call("FetchList_lunbomoban_localup", {{"currentPage", "3"}});
  EXPECT_EQ(empty, (nlohmann::ordered_json{{"status", -1},
                                           {"message", "操作失败2"},
                                           {"data", nlohmann::ordered_json::array()},
                                           {"currentPage", 1},
                                           {"pageSize", 10},
                                           {"total", 0}}));

  // Another shop sees none of these.
  UseShop(1002, 1);
  EXPECT_EQ(Call("FetchList_skumoban_localup", {})["message"], "操作失败2");
}

// With page 9223372036854775807 and size 10, a plain (page - 1) * size would be about 9.2e19, well
// past the largest int64_t. Each list must cope with this and answer as an empty page.
TEST_F(TemplatesTest, HugePageNumbersNeverOverflowOnAnyList) {
  UseShop(1001, 1);
  // One row of each kind from 1 to 5 is seeded. Some of the lists below read other data and may be
  // empty, which is why the first-page check in the loop accepts either message.
  for (int mblx = 1; mblx <= 5; ++mblx) AddSku("t" + std::to_string(mblx), 1, mblx);
  const char* lists[] = {"FetchShopList",
                         "FetchList_quotemoban_localup",
                         "FetchList_lunbomoban_localup",
                         "FetchList_skumoban_localup",
                         "FetchList_variantmoban_localup",
                         "FetchList_skcmoban_localup",
                         "FetchList_fiximagemoban_localup",
                         "FetchList_error_order_localup"};
  for (const char* list : lists) {
    // The last size is itself the largest int64_t, so the product is out of range even for page 3.
    for (const char* size : {"10", "1000", "9223372036854775807"}) {
      SCOPED_TRACE(std::string(list) + " size " + size);
      // The largest page there is: far past the end, so empty.
      auto last = Call(list, {{"currentPage", "9223372036854775807"}, {"pageSize", size}});
      EXPECT_EQ(last["message"], "操作失败2") << last.dump();
      // Beyond any number: reads as no number, so the first page (empty when the list is).
      auto first = Call(list, {{"currentPage", "99999999999999999999"}, {"pageSize", size}});
      EXPECT_TRUE(first["message"] == "操作成功" || first["message"] == "操作失败2") << first.dump();
    }
  }
  // The SKU list is known to hold one row, so here the unreadable page number must really produce
  // the first page, which the looser check in the loop cannot show.
  auto first = Call("FetchList_skumoban_localup", {{"currentPage", "99999999999999999999"}});
  EXPECT_EQ(first["message"], "操作成功");
  EXPECT_EQ(first["data"].size(), 1u);
}

// The picture-order tab offers 轮播图 (1) and SKU图 (2): its filter picks the picture set, whatever
// the rows' enabled state.
TEST_F(TemplatesTest, PictureOrderListFiltersOnThePictureSet) {
  UseShop(1001, 1);
  const struct {
    const char* content;
    int imagelx, status;
  } rows[] = {{"carousel on", 1, 1}, {"carousel off", 1, 0}, {"size on", 2, 1}};
  for (const auto& r : rows) {
    // AddSku does not set imagelx, so the picture set is written by a separate update on the
    // returned id.
    const int64_t id = AddSku(r.content, r.status, 2);
    ASSERT_TRUE(db_.Exec("UPDATE fa_template_replace SET imagelx = ? WHERE id = ?", {int64_t{r.imagelx}, id}).ok());
  }
  // Unlike in the SKU list, the filter value is the stored imagelx itself. "1" returns both
  // carousel rows although one has status 0, and "0" returns everything, newest first.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"0", {"size on", "carousel off", "carousel on"}}, {"1", {"carousel off", "carousel on"}}, {"2", {"size on"}}};
  for (const auto& [filter, want] : cases) {
    auto page = Call("FetchList_lunbomoban_localup", {{"order_status1", filter}});
    std::vector<std::string> got;
    for (const auto& item : page["data"]) got.push_back(item["template_content"]);
    EXPECT_EQ(got, want) << filter;
  }
}

// The steps build on each other: the two rows added first are the ones later listed, switched,
// edited and deleted, so their order matters.
TEST_F(TemplatesTest, AddEditSwitchAndDelete) {
  UseShop(1001, 1);
  ASSERT_EQ(
      Call("AddMoban_sku_localup",
           {{"mblx", "2"}, {"imagelx", "1"}, {"template_name", "顺序"}, {"template_content", "1#2# #3"}})["message"],
      "添加成功");
  ASSERT_EQ(Call("AddMoban_skc_localup",
                 {{"mblx", "5"}, {"template_content", "红色"}, {"replaced_content", "K1"}})["message"],
            "添加成功");
  // For kind 2, num counts the non-blank parts between the # signs: "1#2# #3" has 1, 2, a blank
  // and 3, which makes 3. Kind 5 content is not counted and stores 0.
  EXPECT_EQ(Count("SELECT num FROM fa_template_replace WHERE mblx = 2"), 3);
  EXPECT_EQ(Count("SELECT num FROM fa_template_replace WHERE mblx = 5"), 0);
  // Neither request sent a status, so new rows must start as enabled and belong to the active
  // shop.
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_template_replace WHERE status = 1 AND shop_id = 1001"), 2);

  // The added picture order has imagelx 1, so it shows in the main choice list and the size choice
  // list stays empty.
  auto main_select = Call("FetchList_lunbomoban_main_select_localup");
  ASSERT_EQ(main_select["data"].size(), 1u);
  EXPECT_EQ(main_select["data"][0]["num"], 3);
  EXPECT_TRUE(Call("FetchList_lunbomoban_size_select_localup")["data"].empty());

  const int64_t id = Count("SELECT id FROM fa_template_replace WHERE mblx = 5");
  // The answer repeats the new status in nowstatus; the query after it checks that the row was
  // changed too.
  auto switched = Call("UpdateUsedStatus_skc_localup", {{"id", std::to_string(id)}, {"status", "0"}});
  EXPECT_EQ(switched["nowstatus"], 0);
  EXPECT_EQ(Count("SELECT status FROM fa_template_replace WHERE id = ?", {id}), 0);

  // What an edit may change depends on the kind.
  const struct {
    const char* mblx;
    const char* name;
    const char* content;
    const char* replaced;
  } edits[] = {{"1", "n1", "红色", "K1"}, {"2", "n2", "c2", "K1"}, {"5", "n5", "c5", "r5"}, {"9", "n5", "c5", "r5"}};
  // The edits hit the same row in turn, so a field that a kind may not change keeps its value from
  // the step before. Kind 1 changes only the name, kind 2 the name and content, kind 5 all three,
  // and kind 9 nothing, though it still answers success. The mblx in the request decides this,
  // since the row was stored as kind 5.
  for (const auto& e : edits) {
    // The values carry a blank in front or behind, and the expected ones do not: " n1" must be
    // stored as "n1".
    ASSERT_EQ(Call("SaveLocalUpData", {{"id", std::to_string(id)},
                                       {"mblx", e.mblx},
                                       {"template_name", " n" + std::string(e.mblx)},
                                       {"template_content", " c" + std::string(e.mblx)},
                                       {"replaced_content", "r" + std::string(e.mblx) + " "}})["message"],
              "操作成功");
    auto row = db_.Query("SELECT * FROM fa_template_replace WHERE id = ?", {id})->front();
    EXPECT_EQ(row.Text("template_name"), e.name) << e.mblx;
    EXPECT_EQ(row.Text("template_content"), e.content) << e.mblx;
    EXPECT_EQ(row.Text("replaced_content"), e.replaced) << e.mblx;
  }

  EXPECT_EQ(Call("DeleteMoban_localup", {{"id", "0"}})["message"], "id 不能为0");
  EXPECT_EQ(Call("DeleteMoban_localup", {{"id", std::to_string(id)}})["message"], "操作成功");
  // The kind 2 row is the one left, so the refused id 0 deleted nothing and the second call
  // removed only its own row.
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_template_replace"), 1);
}

TEST_F(TemplatesTest, BulkDeleteTouchesOnlyTheActiveShopsRows) {
  UseShop(1001, 1);
  const int64_t mine = AddSku("a"), also_mine = AddSku("b");
  auto foreign = db_.Insert("fa_template_replace", {{"shop_id", int64_t{2002}}, {"mblx", int64_t{3}}});
  // With ids 1 and 2 for the shop's rows and 3 for the foreign one, the text is "1, ,3,x,2". The
  // blank and the "x" must be skipped without stopping the ids after them, and the foreign id must
  // have no effect.
  const std::string ids =
      std::to_string(mine) + ", ," + std::to_string(foreign->insert_id) + ",x," + std::to_string(also_mine);
  EXPECT_EQ(Call("DeleteSkuMoban_hg", {{"ids", ids}})["message"], "操作成功");
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_template_replace"), 1);
  // Checking the owner as well as the count proves that the surviving row is the foreign one and
  // not one of the shop's own.
  EXPECT_EQ(Count("SELECT shop_id FROM fa_template_replace"), 2002);
}

// Images added by hand are stored under shop 0 and not the active shop, which is how the test
// finds its row again. The list then shows them together with rows of other shops.
TEST_F(TemplatesTest, FixedImageLibraryIsSharedAndChecksSizes) {
  UseShop(1001, 1);
  EXPECT_EQ(Call("AddMoban_fiximage_localup", {{"mblx", "20"}, {"image_url", "ftp://x/1.jpg"}})["message"],
            "图片链接不合规");
  ASSERT_EQ(Call("AddMoban_fiximage_localup", {{"mblx", "20"},
                                               {"bz", "固定"},
                                               {"length", "800"},
                                               {"width", "800"},
                                               {"image_url", "https://img/1.jpg"},
                                               {"localpath", "/p/1.jpg"}})["message"],
            "添加成功");
  // Inserted directly because the add call cannot produce a row owned by shop 2002 here; it proves
  // that the list is not limited to one shop.
  ASSERT_TRUE(
      db_.Insert("fa_image_system_mb", {{"shop_id", int64_t{2002}}, {"mblx", int64_t{21}}, {"image_url", "https://b"}})
          .ok());
  const int64_t id = Count("SELECT id FROM fa_image_system_mb WHERE shop_id = 0");
  const struct {
    const char* length;
    const char* width;
    const char* url;
    const char* message;
  } edits[] = {{"600", "800", "https://img/2.jpg", "图片宽度必须小于图片高度"},
               {"800", "800", "img/2.jpg", "图片链接不合规"},
               {"800", "800", "https://img/2.jpg", "添加成功"}};
  // Length is the height: 600 by 800 is refused because the width is larger, while 800 by 800
  // passes, so equal sides are allowed despite the message's wording. An address without a scheme
  // is refused too. Only the last edit may change the row.
  for (const auto& e : edits)
    EXPECT_EQ(Call("SaveLocalUpDataFiximage", {{"id", std::to_string(id)},
                                               {"mblx", "20"},
                                               {"length", e.length},
                                               {"width", e.width},
                                               {"image_url", e.url}})["message"],
              e.message);
  // Every shop's rows are listed, oldest first.
  auto page = Call("FetchList_fiximagemoban_localup", {});
  ASSERT_EQ(page["total"], 2);
  EXPECT_EQ(page["data"][0]["image_url"], "https://img/2.jpg");
  // The edit did not send localpath, so the value given when the row was added must still be
  // there.
  EXPECT_EQ(page["data"][0]["localpath"], "/p/1.jpg");
  EXPECT_EQ(page["data"][1]["shop_id"], 2002);
  EXPECT_EQ(Call("DeleteMoban_fiximage_localup", {{"id", "0"}})["message"], "id 不能为0");
  EXPECT_EQ(Call("DeleteMoban_fiximage_localup", {{"id", std::to_string(id)}})["message"], "操作成功");
}

// One shop type's import: the ERP path that serves the product, the body it returns, the content
// and replacement pairs that must be stored, and the number the answer must report.
struct SkuImportCase {
  int shop_type;
  const char* path;
  const char* fixture;
  std::multiset<std::pair<std::string, std::string>> rows;
  int64_t count;
};

TEST_F(TemplatesTest, SkuImportByShopType) {
  // The stored key depends on the shop type. Most join the option values with a bar, as in "红色|S".
  // Type 4 strings name and value pairs together with nothing between them, giving
  // "Color|RedSize|S". Type 13 puts a number after the bar, and a row with no text before it is
  // still kept as "|0".
  const SkuImportCase cases[] = {
      {1,
       "/api/pddkjProduct/quoteEdit.json",
       "temu.json",
       {{"红色|S", "R-S"}, {"红色|M", "R-M"}, {"蓝色|S", "B-S"}},
       3},
      {4,
       "/api/choiceProduct/quoteEdit.json",
       "smt.json",
       {{"Color|RedSize|S", "A-1"}, {"Color|Blue", "A-2"}, {"Color|Red", "A-3"}},
       3},
      {6, "/api/tiktokProduct/quoteEdit.json", "tiktok.json", {{"Red|S", "TK-1"}, {"Red|M", "TK-2"}}, 2},
      {7, "/api/tiktokChoiceProduct/quoteEdit.json", "tkchoice.json", {{"Red|S", "C-1"}, {"Blue|S", "C-2"}}, 2},
      {8, "/api/mercadoGlobalProduct/quoteEdit.json", "mercado.json", {{"Red|S", "M-1"}, {"Blue|M", "M-2"}}, 2},
      {12,
       "/api/shopeeGlobalProduct/quoteEdit.json",
       "shopee.json",
       {{"Red|S", "X-1"}, {"Red|M", "X-2"}, {"Blue|S", "X-3"}},
       3},
      {13,
       "/api/ozonProduct/quoteEdit.json",
       "ozon.json",
       {{"红色|61574", "OZ-1"}, {"蓝色|61576", "OZ-2"}, {"|0", "OZ-3"}},
       3},
  };
  // The type 13 import looks up attributes for category 17028, so they have to be in place before
  // the loop reaches that case.
  erp_.SetOzonAttributes("17028", Fixture("ozon_attributes.json"));
  int64_t shop_id = 1100;
  for (const auto& c : cases) {
    SCOPED_TRACE("shop type " + std::to_string(c.shop_type));
    // Templates(3) reads across shops, so rows from the previous case would otherwise be mixed
    // into this comparison.
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_template_replace").ok());
    // The increment comes first, so the cases use shops 1101, 1102 and so on, each with its own
    // type.
    UseShop(++shop_id, c.shop_type);
    erp_.SetProduct(c.path, "Q9", Fixture(c.fixture));
    auto answer = Call("AddMoban_import_sku_localup", {{"quote_id", "Q9"}, {"template_name", "导入"}});
    ASSERT_EQ(answer["message"], "导入成功,数量" + std::to_string(c.count)) << answer.dump();
    EXPECT_EQ(Templates(3), c.rows);
    EXPECT_EQ(
        Count("SELECT COUNT(*) AS n FROM fa_template_replace WHERE shop_id = ? AND quote_id = 'Q9' AND status = 1 "
              "AND template_name = '导入'",
              {shop_id}),
        static_cast<int64_t>(c.rows.size()));
  }
  auto ozon_form = erp_.requests_to("/api/ozonCategoryNew/attributeList.json");
  // One request over the whole loop: the other shop types must not ask for the attribute list, and
  // type 13 must not ask once per variant.
  ASSERT_EQ(ozon_form.size(), 1u);
  EXPECT_EQ(ozon_form[0].body, "categoryId=17028");
}

// Each case breaks at a different point, such as the product data, the attribute lookup or the
// JSON parsing. All must answer -1 and leave both tables empty.
TEST_F(TemplatesTest, ImportFailuresStoreNothing) {
  const struct {
    int shop_type;
    const char* method;
    const char* path;
    const char* fixture;
    const char* message;
  } cases[] = {
      {8, "AddMoban_import_sku_localup", "/api/mercadoGlobalProduct/quoteEdit.json", "mercado_three.json",
       "添加失败====错误的数据=="},
      {13, "AddMoban_import_sku_localup", "/api/ozonProduct/quoteEdit.json", "ozon.json", "添加失败获取商品信息失败10"},
      {1, "AddMoban_import_variant_localup", "/api/pddkjProduct/quoteEdit.json", "temu.json", "添加失败获取数据错误5"},
      {5, "AddMoban_import_fiximage_localup", "/api/pddkjProduct/quoteEdit.json", "shein.json",
       "添加失败获取失败8,解析JSON失败"},
      {1, "AddMoban_import_skc_localup", "/api/pddkjProduct/quoteEdit.json", "ozon_error.html", "添加失败获取失败6"},
  };
  // With this smaller attribute list the type 13 import fails, although the same ozon.json imports
  // well with the fuller list used in the test above.
  erp_.SetOzonAttributes("17028", Fixture("ozon_attributes_small.json"));
  int64_t shop_id = 1200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    UseShop(++shop_id, c.shop_type);
    erp_.SetProduct(c.path, "Q8", Fixture(c.fixture));
    auto answer = Call(c.method, {{"quote_id", "Q8"}, {"template_name", "x"}});
    EXPECT_EQ(answer["status"], -1);
    // rfind with position 0 is a starts-with test, so the message may carry more detail after the
    // expected text.
    EXPECT_EQ(answer["message"].get<std::string>().rfind(c.message, 0), 0u) << answer.dump();
    // Nothing clears the tables between cases, so a row left behind by one would also fail the
    // cases after it.
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_template_replace"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_image_system_mb"), 0);
  }
  UseShop(1299, 1);
  // A quote id made only of blanks counts as missing, and the wording of the refusal differs for
  // fixed images.
  EXPECT_EQ(Call("AddMoban_import_skc_localup", {{"quote_id", "  "}})["message"], "引用id必填");
  EXPECT_EQ(Call("AddMoban_import_variant_localup", {{"quote_id", ""}})["message"], "引用id必填");
  EXPECT_EQ(Call("AddMoban_import_fiximage_localup", {{"quote_id", " "}})["message"], "引用id不能为空");
  // No product was set for this id, so the import gets as far as the ERP and reports the failed
  // lookup.
  EXPECT_EQ(Call("AddMoban_import_sku_localup", {{"quote_id", "NOPE"}})["message"],
            "添加失败请确认ck 以及商品应用ID 是否正确");
}

// A bad variant does not undo this shop type's import: the good row stored before it stays and the
// answer is still a success.
TEST_F(TemplatesTest, AliExpressSkuImportKeepsRowsBeforeABadVariant) {
  UseShop(1301, 4);
  erp_.SetProduct("/api/choiceProduct/quoteEdit.json", "Q7", Fixture("smt_bad_variant.json"));
  auto answer = Call("AddMoban_import_sku_localup", {{"quote_id", "Q7"}});
  // The number in the answer is not the number of stored rows: it says 3, while the table holds
  // one.
  EXPECT_EQ(answer["message"], "导入成功,数量3");
  EXPECT_EQ(Templates(3), (std::multiset<std::pair<std::string, std::string>>{{"Color|Red", "A-1"}}));
}

TEST_F(TemplatesTest, SkcVariantAndFixedImageImports) {
  UseShop(1401, 1);
  erp_.SetProduct("/api/pddkjProduct/quoteEdit.json", "Q1", Fixture("temu.json"));
  // The product is registered as "Q1", so the import only finds it if the blanks around the id are
  // removed.
  EXPECT_EQ(Call("AddMoban_import_skc_localup", {{"quote_id", " Q1 "}})["message"], "导入成功,数量2");
  EXPECT_EQ(Templates(5), (std::multiset<std::pair<std::string, std::string>>{{"红色", "SKC-R"}, {"蓝色", "SKC-B"}}));

  // The same product body serves this import too. The template name is stored in bz with its
  // blanks trimmed.
  EXPECT_EQ(Call("AddMoban_import_fiximage_localup", {{"quote_id", "Q1"}, {"template_name", " 描述图 "}})["message"],
            "导入成功,数量2");
  auto images = db_.Query("SELECT * FROM fa_image_system_mb ORDER BY id");
  ASSERT_EQ(images->size(), 2u);
  EXPECT_EQ((*images)[0].Text("image_url"), "https://img/f1.jpg");
  EXPECT_EQ((*images)[0].Int("length"), 1200);
  EXPECT_EQ((*images)[0].Int("width"), 800);
  EXPECT_EQ((*images)[0].Text("bz"), "描述图");
  EXPECT_EQ((*images)[0].Int("mblx"), 20);
  // Imported images belong to the active shop, unlike those added by hand, which are stored under
  // shop 0.
  EXPECT_EQ((*images)[0].Int("shop_id"), 1401);
  EXPECT_EQ((*images)[1].Text("image_url"), "https://img/f3.jpg");

  UseShop(1402, 7);
  erp_.SetProduct("/api/tiktokChoiceProduct/quoteEdit.json", "Q2", Fixture("tkchoice.json"));
  EXPECT_EQ(Call("AddMoban_import_skc_localup", {{"quote_id", "Q2"}})["message"], "导入成功,数量2");
  // The table still holds the kind 5 rows of shop 1401, so the test looks for one exact pair
  // instead of comparing the full set.
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_template_replace WHERE mblx = 5 AND template_content = 'Blue|S' "
                  "AND replaced_content = 'K-2'"),
            1);

  UseShop(1403, 4);
  erp_.SetProduct("/api/choiceProduct/quoteEdit.json", "Q3", Fixture("smt.json"));
  // The answer says 3 although only two rows are stored, because a repeated key still adds to the
  // number.
  EXPECT_EQ(Call("AddMoban_import_variant_localup", {{"quote_id", "Q3"}})["message"], "导入成功,数量3");
  // A key met again keeps the later value.
  EXPECT_EQ(Templates(4),
            (std::multiset<std::pair<std::string, std::string>>{{"Color|Red", "正红"}, {"Color|Blue", "天蓝"}}));
}

}  // namespace
}  // namespace quvix::testing

namespace quvix::testing {
namespace {

// The choice list takes no filter: the row with status 0 is left out, and the two active rows come
// with the later insert first.
TEST_F(TemplatesTest, QuoteChoiceListShowsActiveRowsNewestFirstAndRefreshesCounters) {
  UseShop(1001, 1);
  AddSku("Q-old", 1, 1);
  AddSku("Q-off", 0, 1);
  AddSku("Q-new", 1, 1);
  auto list = Call("FetchList_quotemoban_select_localup");
  ASSERT_EQ(list["message"], "操作成功");
  ASSERT_EQ(list["data"].size(), 2u);
  EXPECT_EQ(list["data"][0]["template_content"], "Q-new");
  // The choice list carries fewer fields than the full lists, so the replacement text must be
  // absent and not merely empty.
  EXPECT_FALSE(list["data"][0].contains("replaced_content"));
  // A failed read of the Redis list becomes 0, which cannot pass for the two expected entries.
  EXPECT_EQ(kv_.LLen("sse_queue_list").value_or(0), 2);
}

}  // namespace
}  // namespace quvix::testing

namespace quvix::testing {
namespace {

// Variant 0 is left intact, so a good insert comes before the failing one and there is something
// to roll back.
TEST_F(TemplatesTest, AFailedInsertRollsBackTheWholeImport) {
  UseShop(1501, 1);
  nlohmann::json body = nlohmann::json::parse(Fixture("temu.json"));
  // The variant list is JSON text held inside the JSON body. It has to be parsed a second time,
  // and written back as a string after the change.
  nlohmann::json variants = nlohmann::json::parse(body["data"]["product"]["variationListStr"].get<std::string>());
  variants[1]["option1"] = std::string(70000, 'x');  // too long for the column: the second insert fails
  body["data"]["product"]["variationListStr"] = variants.dump();
  erp_.SetProduct("/api/pddkjProduct/quoteEdit.json", "Q5", body.dump());
  auto answer = Call("AddMoban_import_sku_localup", {{"quote_id", "Q5"}});
  EXPECT_EQ(answer["status"], -1);
  EXPECT_EQ(answer["message"].get<std::string>().rfind("添加失败", 0), 0u);
  // The message must be longer than the bare prefix, so the answer has to say something about the
  // cause.
  EXPECT_GT(answer["message"].get<std::string>().size(), std::string("添加失败").size());
  // Zero rows means that the first variant's insert was undone as well.
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_template_replace"), 0);
}

}  // namespace
}  // namespace quvix::testing
