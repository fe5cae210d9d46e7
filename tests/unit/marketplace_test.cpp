// The marketplace table: every ERP endpoint a shop type is sent to, as the ERP knows them.
#include <gtest/gtest.h>

#include "handlers/public_product_processor.h"
#include "models/marketplace.h"
#include "tools/draft_goods_erp.h"

namespace quvix {
namespace {

// One row of expected paths per shop type. The quote and SKU quote paths are separate columns
// because they differ for some types: type 4 reads its quote from pddkjProduct but its SKU quote
// from choiceProduct.
struct Endpoints {
  int shop_type;
  const char* listing_post;
  const char* quote_edit;
  const char* sku_quote;
  const char* draft_edit;  // "" when the goods box cannot read its drafts
};

// Types 2 and 3 have quote edit paths of their own; the other rows share the one of type 1.
// Numbers 14, 16 and 99 also fall back to type 1 for posting and SKU quotes, but not for drafts:
// they get no draft path, so no draft is read from the wrong marketplace.
TEST(Marketplaces, EachShopTypeReachesItsOwnErpEndpoints) {
  const Endpoints cases[] = {
      {1, "/api/pddkjProduct/gjg6m6l1q61.json", "/api/pddkjProduct/quoteEdit.json", "/api/pddkjProduct/quoteEdit.json",
       "/api/pddkjProduct/edit.json"},
      {2, "/api/popTemuProduct/gjg6m6l1q61.json", "/api/popTemuProduct/quoteEdit.json",
       "/api/popTemuProduct/quoteEdit.json", "/api/popTemuProduct/edit.json"},
      {3, "/api/localTemuProduct/gjg6m6l1q61.json", "/api/localTemuProduct/quoteEdit.json",
       "/api/localTemuProduct/quoteEdit.json", "/api/localTemuProduct/edit.json"},
      {4, "/api/choiceProduct/add.json", "/api/pddkjProduct/quoteEdit.json", "/api/choiceProduct/quoteEdit.json",
       "/api/choiceProduct/edit.json"},
      {5, "/api/sheinProduct/add.json", "/api/pddkjProduct/quoteEdit.json", "/api/pddkjProduct/quoteEdit.json", ""},
      {6, "/api/tiktokProduct/add.json", "/api/pddkjProduct/quoteEdit.json", "/api/tiktokProduct/quoteEdit.json", ""},
      {7, "/api/tiktokChoiceProduct/add.json", "/api/pddkjProduct/quoteEdit.json",
       "/api/tiktokChoiceProduct/quoteEdit.json", ""},
      {8, "/api/mercadoGlobalProduct/add.json", "/api/pddkjProduct/quoteEdit.json",
       "/api/mercadoGlobalProduct/quoteEdit.json", ""},
      {12, "/api/shopeeGlobalProduct/add.json", "/api/pddkjProduct/quoteEdit.json",
       "/api/shopeeGlobalProduct/quoteEdit.json", ""},
      {13, "/api/ozonProduct/add.json", "/api/pddkjProduct/quoteEdit.json", "/api/pddkjProduct/quoteEdit.json", ""},
      // Known to the ERP without an API of their own here, and a number no marketplace has.
      {14, "/api/pddkjProduct/gjg6m6l1q61.json", "/api/pddkjProduct/quoteEdit.json", "/api/pddkjProduct/quoteEdit.json",
       ""},
      {16, "/api/pddkjProduct/gjg6m6l1q61.json", "/api/pddkjProduct/quoteEdit.json", "/api/pddkjProduct/quoteEdit.json",
       ""},
      {99, "/api/pddkjProduct/gjg6m6l1q61.json", "/api/pddkjProduct/quoteEdit.json", "/api/pddkjProduct/quoteEdit.json",
       ""},
  };
  for (const auto& c : cases) {
    // Names the shop type in any failure below, since the expectations themselves show only paths.
    SCOPED_TRACE(c.shop_type);
    EXPECT_EQ(handlers::RouteForShopType(c.shop_type).endpoint, c.listing_post);
    EXPECT_EQ(models::TemuQuoteEditPath(c.shop_type), c.quote_edit);
    EXPECT_EQ(models::SkuQuotePath(c.shop_type), c.sku_quote);
    // An absent path becomes "" here to match the table's mark for unreadable drafts.
    EXPECT_EQ(models::DraftEditPath(c.shop_type).value_or(""), c.draft_edit);
    // A reworked draft goes where a listing of its marketplace goes.
    if (*c.draft_edit) {
      // Asked only for types with a draft path, which are 1 to 4 in this table.
      EXPECT_EQ(tools::DraftUploadPath(c.shop_type), c.listing_post);
    }
  }
}

TEST(Marketplaces, PlatformNamesAndLabelsComeFromOneTable) {
  // Walks the real table, so a marketplace added later is checked both ways without a change here:
  // platform to number, and number to label.
  for (const auto& market : models::Marketplaces()) {
    const int number = static_cast<int>(market.type);
    EXPECT_EQ(models::ShopTypeByPlatform(market.platform), number);
    EXPECT_EQ(models::ShopTypeLabel(number), market.label);
  }
  EXPECT_EQ(models::ShopTypeByPlatform("PopTemu"), 2);
  // An unknown platform gives 0, a number no row above uses, and a number without a label gives an
  // empty text.
  EXPECT_EQ(models::ShopTypeByPlatform("amazon"), 0);
  EXPECT_EQ(models::ShopTypeLabel(15), "");

  // The page is offered every marketplace with a label, in table order.
  const nlohmann::json choices = models::ShopTypeChoices();
  // Stops on a wrong count before the first and last entries are read. A new labelled marketplace
  // changes this number.
  ASSERT_EQ(choices.size(), 12u);
  EXPECT_EQ(choices.front(), (nlohmann::json{{"value", 1}, {"label", "TM全托"}}));
  EXPECT_EQ(choices.back(), (nlohmann::json{{"value", 16}, {"label", "XP普通"}}));
  // Type 15 has an empty label, so it must not be offered.
  for (const auto& choice : choices) EXPECT_NE(choice["value"], 15);
}

}  // namespace
}  // namespace quvix
