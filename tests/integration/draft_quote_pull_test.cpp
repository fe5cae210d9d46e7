/*
 * Calls the quote pull functions directly against a fake ERP and checks what they leave in
 * fa_size_mb. A test puts a product body into the fake, builds the arguments with Args, runs the
 * pull and reads the stored row back through SizeRow. Product details are kept as JSON text in
 * comcontent, while some fields also fill columns of their own. Failed pulls are judged by the
 * start of their message and must store no row.
 */
#include <nlohmann/json.hpp>

#include "integration/quote_fixture.h"
#include "tools/quote_pull.h"

namespace quvix::testing {
namespace {

using json = nlohmann::json;

class DraftQuotePullTest : public QuoteTest {
 protected:
  // The sizes have a space at both ends; the AliExpress test expects them stored trimmed, as
  // "S,M,L".
  tools::DraftQuoteArgs Args(const std::string& quote_id, int shop_type) {
    return {quote_id, 3001, kCookie, shop_type, "草稿模板", "m1", " S,M,L ", "9.9", "{\"S\":\"1\"}"};
  }
  platform::Row SizeRow(const std::string& quote_id) {
    auto rows = db_.Query("SELECT * FROM fa_size_mb WHERE quote_id = ?", {quote_id});
    // A failed query or a missing row gives an empty Row, so the caller's checks fail on values
    // instead of reading the front of an empty result.
    return rows && !rows->empty() ? rows->front() : platform::Row{};
  }
};

TEST_F(DraftQuotePullTest, TemuStoresItsTemplateAndUpdatesInPlace) {
  erp_.SetProduct("/api/popTemuProduct/quoteEdit.json", "12345", Fixture("temu.json"));
  auto first = tools::Pullquote_temu(*context_, Args("12345", 2));
  ASSERT_TRUE(first.ok()) << first.Message;
  platform::Row row = SizeRow("12345");
  EXPECT_EQ(row.Int("mblx"), 4);
  EXPECT_EQ(row.Int("mb_id"), 12345);
  EXPECT_EQ(row.Int("shop_id"), 3001);
  EXPECT_EQ(row.Text("template_name"), "草稿模板");
  EXPECT_EQ(
      json::parse(row.Text("comcontent")),
      (json{
          {"sizeTemplateIds", "[5]"}, {"sizeCharts", "[]"}, {"customizedTechnologyReq", "CT"}, {"method_name", "m1"}}));
  // Same quote id with a new name: one row carrying that name shows the second pull updated the
  // row instead of adding another.
  auto again = Args("12345", 2);
  again.template_name = "改名";
  ASSERT_TRUE(tools::Pullquote_temu(*context_, again).ok());
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_size_mb"), 1);
  EXPECT_EQ(SizeRow("12345").Text("template_name"), "改名");
}

TEST_F(DraftQuotePullTest, AliExpressCopiesProductFieldsAndFirstVariant) {
  erp_.SetProduct("/api/choiceProduct/edit.json", "777", Fixture("smt_edit.json"));
  ASSERT_TRUE(tools::Pullquote_smt(*context_, Args("777", 4)).ok());
  platform::Row row = SizeRow("777");
  json content = json::parse(row.Text("comcontent"));
  EXPECT_EQ(content["categoryId"], 200001);
  EXPECT_EQ(content["packageType"], true);
  EXPECT_EQ(content["puid"], 77);
  EXPECT_EQ(content["sizestr"], "S,M,L");
  EXPECT_EQ(content["goods_price"], "9.9");
  EXPECT_EQ(content["size_mapping"], "{\"S\":\"1\"}");
  EXPECT_EQ(content["optionValues"], "[{\"name\":\"Color\"}]");
  EXPECT_EQ(row.Text("product_title"), "Choice hat");
  EXPECT_EQ(row.Text("hs_code"), "6505");
  EXPECT_EQ(row.Text("value1"), "S,M,L");
  EXPECT_EQ(row.Text("choice_stock_str"), "{\"jit\":5}");
  EXPECT_EQ(json::parse(row.Text("category_tree")).size(), 2u);
  json value2 = json::parse(row.Text("value2"));
  EXPECT_EQ(value2["idStr"], "9001");
  EXPECT_EQ(value2["skuStock"], "100");

  // Fed the same body as the AliExpress pull, the local pull stores category 0 and an empty brand,
  // so category 200001 is not copied here.
  erp_.SetProduct("/api/localTemuProduct/edit.json", "778", Fixture("smt_edit.json"));
  ASSERT_TRUE(tools::Pullquote_local(*context_, Args("778", 3)).ok());
  json local = json::parse(SizeRow("778").Text("comcontent"));
  EXPECT_EQ(local["method_name"], "m1");
  EXPECT_EQ(local["categoryId"], 0);
  EXPECT_EQ(local["brandId"], "");
}

TEST_F(DraftQuotePullTest, FailureMessages) {
  // Broken JSON for quote 5 gives error 2, while an id the fake does not know gives error 1. Shop
  // types 5 and 16 end in error 0 for the Temu pull.
  erp_.SetProduct("/api/pddkjProduct/quoteEdit.json", "5", "{broken");
  const struct {
    tools::ProductDraftResult (*pull)(const command::Context&, const tools::DraftQuoteArgs&);
    const char* quote_id;
    int shop_type;
    const char* message;
  } cases[] = {
      {tools::Pullquote_temu, "1", 5, "[错误0]获取数据错误0"},
      {tools::Pullquote_temu, "1", 16, "[错误0]获取数据错误0"},
      {tools::Pullquote_temu, "404", 1, "[错误1]获取数据错误1请确认ck 以及商品应用ID 是否正确"},
      {tools::Pullquote_temu, "5", 1, "[错误2]获取数据错误2"},
      {tools::Pullquote_smt, "404", 4, "获取数据错误1请确认ck 以及商品应用ID 是否正确"},
  };
  for (const auto& c : cases) {
    auto result = c.pull(*context_, Args(c.quote_id, c.shop_type));
    // rfind with position 0 matches at the very start or not at all, so the message may go on
    // after the expected words.
    EXPECT_EQ(result.Message.rfind(c.message, 0), 0u) << result.Message;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_size_mb"), 0);
}

}  // namespace
}  // namespace quvix::testing
