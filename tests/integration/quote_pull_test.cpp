/*
 * Pulls quotes through DoPullQuote with a fake ERP answering, then checks the reply and the
 * fa_quote row left behind. A typical case switches to a shop of some type, registers a canned ERP
 * reply under that type's path, makes the call and reads the database. The kFamilies table holds
 * the expectations per shop type: the first test walks all of it, the re-pull test looks up four
 * entries. The other tests cover a quote another shop already holds, replies that must store
 * nothing, missing preconditions and an id that needs encoding.
 */
#include <nlohmann/json.hpp>

#include "integration/quote_fixture.h"
#include "models/quote.h"

namespace quvix::testing {
namespace {

using json = nlohmann::json;

// The three lists name only the values worth checking. The test loops over them and not over the
// stored row, so further columns or keys never fail a case, and an empty list checks nothing.
struct FamilyCase {
  int shop_type;
  const char* path;
  const char* fixture;
  // Checked twice: against the number in the answer and against the length of the array stored in
  // variationliststr.
  int64_t skunum;
  // Compared as exact text, so for columns holding JSON, such as chima, spacing and key order
  // count too.
  std::vector<std::pair<const char*, const char*>> columns;      // column → stored text
  std::vector<std::pair<const char*, json>> mbcontent;           // key → value
  std::vector<std::pair<const char*, const char*>> optionvalue;  // key → value, for option records
};

// Types 1, 2, 3 and 15 read the same temu.json, and 1 and 15 even share a path, so the detailed
// expectations stand only under type 1.
const FamilyCase kFamilies[] = {
    {1,
     "/api/pddkjProduct/quoteEdit.json",
     "temu.json",
     3,
     {{"product_title", "夏季帽子"},
      {"category_id", "123"},
      {"fullcid", "1,2,123"},
      {"product_origin", "44"},
      {"package_type", "2"},
      {"personalization_switch", "1"},
      {"inventoryregion", "2"},
      {"video_url", "https://v/1.mp4"},
      {"bz", "BP"},
      {"product_id", "0"}},
     {{"fulfillmentType", 1},
      {"costTemplateid", "C9"},
      {"region1", "中国"},
      {"productWarehouseRouteReq", "{\"w\":1}"},
      {"sensitiveAttr", "SA"},
      {"currency", ""},
      {"packageWeight", 0.0}},
     {}},
    {2, "/api/popTemuProduct/quoteEdit.json", "temu.json", 3, {{"category_id", "123"}}, {}, {}},
    {3, "/api/localTemuProduct/quoteEdit.json", "temu.json", 3, {{"category_id", "123"}}, {}, {}},
    {15, "/api/pddkjProduct/quoteEdit.json", "temu.json", 3, {{"category_id", "123"}}, {}, {}},
    {4,
     "/api/choiceProduct/quoteEdit.json",
     "smt.json",
     3,
     {{"description", "<p>d</p>"},
      {"size_charts", "<p>m</p>"},
      {"product_title", "Hat"},
      {"packageimglist", "https://img/m.jpg,https://img/k1.jpg,https://img/k2.jpg"},
      {"mainproductskuspec", "https://img/m.jpg,https://img/k1.jpg,https://img/k2.jpg"}},
     {{"productType", 1}, {"productUnit", "100000015"}, {"currencyCode", "USD"}, {"msrEuId", 0}},
     {}},
    {5,
     "/api/sheinProduct/add.json",
     "shein.json",
     3,
     {{"product_title", "https://img/shein.jpg"}, {"category_id", "33"}},
     {{"productTypeId", 7},
      {"skcAttributeId", 27},
      {"skcAttributeName", "颜色"},
      {"currency", "CNY"},
      {"costTemplateid", ""}},
     {}},
    {6,
     "/api/tiktokProduct/quoteEdit.json",
     "tiktok.json",
     2,
     {{"category_id", "66"}},
     {{"isCodOpen", 1}, {"warehouseId", "W1"}, {"packageWeight", 1.5}, {"packageLength", 10}},
     {{"option1", "Color"}, {"option2Value", "S"}, {"option3", ""}}},
    {7,
     "/api/tiktokChoiceProduct/quoteEdit.json",
     "tkchoice.json",
     2,
     {{"category_id", "77"}},
     {{"ingredient", "cotton"}, {"sizeGroupId", "SG"}, {"picType", "1"}},
     {{"option1Id", "100"}, {"option2", "Size"}}},
    {8,
     "/api/mercadoGlobalProduct/quoteEdit.json",
     "mercado.json",
     2,
     {{"category_id", "MLM1"}},
     {{"price", 9.9f}, {"currency", "USD"}, {"saleTerms", ""}},
     {}},
    {12,
     "/api/shopeeGlobalProduct/quoteEdit.json",
     "shopee.json",
     3,
     {{"fullcid", "[100,200]"},
      {"category_id", "200"},
      {"chima", R"({"Color": {"Red": "https://img/v.jpg", "Blue": "https://img/v2.jpg"}})"},
      {"bz", "DI"}},
     {{"itemSku", "IS-#####"}, {"daysToShip", 3}, {"publishShopList", ""}},
     {{"option1", "Color"}, {"option2Value", "S"}}},
    {13,
     "/api/ozonProduct/add.json",
     "ozon.json",
     3,
     {{"category_id", "17028"}, {"bz", "OC"}, {"optionvalue", R"({"10096": {}, "4295": {}})"}},
     {{"brand", "NoName"}, {"newCategoryId", "17028"}, {"vat", 0.2f}, {"skuTitle", 0}},
     {}},
};

TEST_F(QuoteTest, EachShopTypeStoresItsColumnsAndCountsVariants) {
  int64_t shop_id = 500;
  for (const auto& c : kFamilies) {
    SCOPED_TRACE("shop type " + std::to_string(c.shop_type));
    // Each case gets a shop id of its own, starting at 501, so the shop_id check below proves the
    // row belongs to this case's shop.
    UseShop(++shop_id, c.shop_type);
    // Rows of earlier cases stay in the table during the loop; an id built from the type keeps
    // them apart.
    const std::string quote_id = "Q" + std::to_string(c.shop_type);
    erp_.SetProduct(c.path, quote_id, Fixture(c.fixture));
    // Types 1 and 15 use one path. Without this, the request count for 15 would include the
    // request made for 1.
    erp_.ClearRequests();
    auto answer = Call("DoPullQuote", {{"quote_id", quote_id}});
    ASSERT_EQ(answer["message"], "读取成功") << answer.dump();
    EXPECT_EQ(answer["status"], 1);
    EXPECT_EQ(answer["skunum"], c.skunum);
    // Asserts rather than expects, because the next line indexes the first request.
    ASSERT_EQ(erp_.requests_to(c.path).size(), 1u);
    EXPECT_EQ(erp_.requests_to(c.path)[0].Header("cookie"), kCookie);

    platform::Row row = QuoteRow(quote_id);
    EXPECT_EQ(row.Int("shop_id"), shop_id);
    EXPECT_GT(row.Int("create_time"), 0);
    json variants = json::parse(row.Text("variationliststr"));
    EXPECT_EQ(static_cast<int64_t>(variants.size()), c.skunum);
    for (const auto& [column, want] : c.columns) EXPECT_EQ(row.Text(column), want) << column;
    // Parsed for every type, even with no keys to check, so mbcontent must always hold valid JSON;
    // optionvalue is parsed only when a case expects something in it.
    json mb = json::parse(row.Text("mbcontent"));
    for (const auto& [key, want] : c.mbcontent) {
      // Indexing a missing key would insert null, and reading that as a double throws; this stops
      // with the key's name instead.
      ASSERT_TRUE(mb.contains(key)) << key;
      // Some wanted values are float literals: 9.9f widens to about 9.8999996, which is not equal
      // to 9.9 but lies within 1e-6 of it.
      if (want.is_number_float()) EXPECT_NEAR(mb[key].get<double>(), want.get<double>(), 1e-6) << key;
      else EXPECT_EQ(mb[key], want) << key;
    }
    if (!c.optionvalue.empty()) {
      json options = json::parse(row.Text("optionvalue"));
      // Needs no check that the key exists: a missing one reads as null, which never equals the
      // wanted text.
      for (const auto& [key, want] : c.optionvalue) EXPECT_EQ(options[key], want) << key;
    }
  }
}

// The flag in each pair says whether a second pull must replace create_time.
TEST_F(QuoteTest, RepullUpdatesInPlaceAndRefreshesCreateTimeOnlyForTypes4And12) {
  const std::pair<int, bool> cases[] = {{1, false}, {6, false}, {4, true}, {12, true}};
  int64_t shop_id = 600;
  for (const auto& [type, refreshed] : cases) {
    SCOPED_TRACE("shop type " + std::to_string(type));
    UseShop(++shop_id, type);
    // A type added to the cases above needs an entry in kFamilies, because the pointer is used
    // without a null check.
    const FamilyCase* family = nullptr;
    for (const auto& c : kFamilies)
      if (c.shop_type == type) family = &c;
    const std::string quote_id = "R" + std::to_string(type);
    erp_.SetProduct(family->path, quote_id, Fixture(family->fixture));
    ASSERT_EQ(Call("DoPullQuote", {{"quote_id", quote_id}})["status"], 1);
    // Plants values no pull would produce. With create_time at 5, a refresh shows even when both
    // pulls fall within the same second.
    ASSERT_TRUE(
        db_.Exec("UPDATE fa_quote SET create_time = 5, goods_model = 'kept' WHERE quote_id = ?", {quote_id}).ok());
    auto again = Call("DoPullQuote", {{"quote_id", quote_id}});
    EXPECT_EQ(again["skunum"], family->skunum);
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_quote WHERE quote_id = ?", {quote_id}), 1);
    platform::Row row = QuoteRow(quote_id);
    // Type 1 must still read 5, giving false on both sides; type 4 must read something else,
    // giving true on both.
    EXPECT_EQ(row.Int("create_time") != 5, refreshed);
    EXPECT_EQ(row.Text("goods_model"), "kept");  // columns no pull writes stay
  }
}

TEST_F(QuoteTest, QuoteHeldByAnotherShopIsLeftAloneButReportedAsSuccess) {
  UseShop(701, 1);
  erp_.SetProduct("/api/pddkjProduct/quoteEdit.json", "SHARED", Fixture("temu.json"));
  ASSERT_EQ(Call("DoPullQuote", {{"quote_id", "SHARED"}})["status"], 1);
  // Marks the row, since both shops receive the same fixture and a second write would otherwise
  // leave the same title.
  ASSERT_TRUE(db_.Exec("UPDATE fa_quote SET product_title = 'first' WHERE quote_id = 'SHARED'").ok());
  UseShop(702, 2);
  erp_.SetProduct("/api/popTemuProduct/quoteEdit.json", "SHARED", Fixture("temu.json"));
  auto answer = Call("DoPullQuote", {{"quote_id", "SHARED"}});
  EXPECT_EQ(answer["message"], "读取成功");
  EXPECT_EQ(answer["skunum"], 3);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_quote WHERE quote_id = 'SHARED'"), 1);
  // Goes through QuoteFromRow, so the conversion to typed fields is tested as well: package_type
  // comes out as the number 2.
  models::Quote quote = models::QuoteFromRow(QuoteRow("SHARED"));
  EXPECT_EQ(quote.shop_id, 701);
  EXPECT_EQ(quote.product_title, "first");
  EXPECT_EQ(quote.package_type, 2);
  EXPECT_EQ(quote.category_id, "123");
}

// The change receives the whole reply, so callers descend through "data" themselves.
json WithProduct(const std::string& fixture, const std::function<void(json&)>& change) {
  json body = json::parse(fixture);
  change(body);
  return body;
}

TEST_F(QuoteTest, RefusalsStoreNothing) {
  const std::string temu = Fixture("temu.json");
  const struct {
    int type;
    const char* path;
    // Raw text and not json, because the last three replies are HTML or broken JSON.
    std::string body;
    const char* message;
  } cases[] = {
      {1, "/api/pddkjProduct/quoteEdit.json",
       WithProduct(temu, [](json& b) { b["data"]["categoryList"] = json::array(); }).dump(),
       "引用数据出错8,请检查cookie 或者店铺类型是否有误,新商品需要先发布成功一个"},
      {1, "/api/pddkjProduct/quoteEdit.json",
       WithProduct(temu, [](json& b) { b["data"].erase("categoryList"); }).dump(),
       "引用数据出错8,请检查cookie 或者店铺类型是否有误,新商品需要先发布成功一个"},
      {5, "/api/sheinProduct/add.json",
       WithProduct(Fixture("shein.json"), [](json& b) { b["data"]["product"]["variantListStr"] = ""; }).dump(),
       "解析尺码json失败92"},
      {6, "/api/tiktokProduct/quoteEdit.json",
       WithProduct(Fixture("tiktok.json"), [](json& b) { b["data"]["product"]["variationListStr"] = ""; }).dump(),
       "变种内容为空"},
      {7, "/api/tiktokChoiceProduct/quoteEdit.json",
       WithProduct(Fixture("tkchoice.json"), [](json& b) { b["data"]["product"]["variationListStr"] = "[{"; }).dump(),
       "解析sku json失败92"},
      {13, "/api/ozonProduct/add.json", Fixture("ozon_error.html"), "请确认ck 以及商品应用ID 是否正确"},
      {1, "/api/pddkjProduct/quoteEdit.json", "<html>404 Not Found</html>", "请确认ck 以及商品应用ID 是否正确"},
      {1, "/api/pddkjProduct/quoteEdit.json", "{not json", "获取失败6"},
  };
  int64_t shop_id = 800;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.message);
    UseShop(++shop_id, c.type);
    erp_.SetProduct(c.path, "BAD", c.body);
    auto answer = Call("DoPullQuote", {{"quote_id", "BAD"}});
    EXPECT_EQ(answer["status"], -1);
    EXPECT_EQ(answer["message"], c.message);
    // Counts the whole table, so it must be empty when the test starts, and a row left by one case
    // fails the later ones too.
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_quote"), 0);
  }
}

TEST_F(QuoteTest, MissingProductShopAndSettings) {
  UseShop(901, 1);
  auto missing = Call("DoPullQuote", {{"quote_id", "NOPE"}});
  EXPECT_EQ(missing["message"], "请确认ck 以及商品应用ID 是否正确");

  UseShop(902, 1, false);
  EXPECT_EQ(Call("DoPullQuote", {{"quote_id", "X"}})["message"], "请先调整上架设置2");

  // Has no WHERE, so no earlier shop stays in use. Shop 902 still lacks settings, yet the message
  // is now about the shop: that check comes first.
  ASSERT_TRUE(db_.Exec("UPDATE fa_shop SET isnowused = 0").ok());
  EXPECT_EQ(Call("DoPullQuote", {{"quote_id", "X"}})["message"], "请启用要操作的店铺");

  // An ERP that does not answer at all.
  UseShop(903, 1);
  // Nothing is expected to listen on port 1, so the connection is refused at once instead of
  // running into a timeout.
  settings_.endpoints.erp = "http://127.0.0.1:1";
  EXPECT_EQ(Call("DoPullQuote", {{"quote_id", "X"}})["message"],
            "获取数据错误5 无法连接ERP服务器(http://127.0.0.1:1): 请求失败: 连接被拒绝 (Couldn't connect to server)");
}

TEST_F(QuoteTest, QuoteIdIsSentEncoded) {
  UseShop(950, 1);
  // Sent raw, the & would end the value at A and start another parameter. The row must still be
  // stored under the unencoded id.
  erp_.SetProduct("/api/pddkjProduct/quoteEdit.json", "A&id=B", Fixture("temu.json"));
  EXPECT_EQ(Call("DoPullQuote", {{"quote_id", "A&id=B"}})["status"], 1);
  EXPECT_EQ(QuoteRow("A&id=B").Int("shop_id"), 950);
}

}  // namespace
}  // namespace quvix::testing
