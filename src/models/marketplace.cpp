// The marketplaces a shop can sell on, and the ERP endpoints that follow from them.
#include "models/marketplace.h"

#include <algorithm>
#include <cctype>

namespace quvix::models {

namespace {

using enum ShopType;
using Family = ListingFamilyKind;

// Keeps one row per shop type and answers questions about a marketplace by scanning those rows:
// number to row, platform name to number, row to ERP path. Endpoint lookups that must give a path
// fall back to the first row, so full-managed Temu has to stay first; DraftEditPath and the plain
// lookups report a miss instead. The table lives for the whole run, so the pointers, references
// and spans handed out stay valid.
constexpr Marketplace kMarketplaces[] = {
    {TemuFull, "pddkj", "TM全托", Family::Temu, "pddkjProduct", "pddkjProduct", "choiceSave.txt", true},
    {TemuSemi, "poptemu", "TM半托", Family::Temu, "popTemuProduct", "popTemuProduct", "choiceSave.txt", true},
    {TemuLocal, "localtemu", "TM本土", Family::Temu, "localTemuProduct", "localTemuProduct", "localTemuSave.txt", true},
    {AliexpressChoice, "smt", "SMT全托", Family::AliexpressChoice, "choiceProduct", "choiceProduct", "choiceSave.txt",
     true},
    // Shein's SKU templates are read through full-managed Temu's quote.
    {Shein, "shein", "希音", Family::Shein, "sheinProduct", "pddkjProduct", "choiceSave.txt", false},
    {TiktokSite, "tiktok", "TK站点", Family::TiktokSite, "tiktokProduct", "tiktokProduct", "choiceSave.txt", false},
    {TiktokChoice, "tkchoice", "TK全托", Family::TiktokChoice, "tiktokChoiceProduct", "tiktokChoiceProduct",
     "choiceSave.txt", false},
    {MercadoGlobal, "mercado", "MKD全球", Family::Mercado, "mercadoGlobalProduct", "mercadoGlobalProduct",
     "mercadoSave.txt", false},
    {ShopeeGlobal, "shopeeglobal", "XP全托", Family::Shopee, "shopeeGlobalProduct", "shopeeGlobalProduct",
     "shopeeGlobalSave.txt", false},
    {Ozon, "ozon", "OZ全托", Family::Ozon, "ozonProduct", "pddkjProduct", "ozonSave.txt", false},
    // Known to the ERP but without a product API of their own here: listed as full-managed Temu.
    {TiktokGlobal, "tiktokglobal", "TK全球", Family::Temu, "", "pddkjProduct", "choiceSave.txt", false},
    {AliChoice, "alichoice", "", Family::Temu, "", "pddkjProduct", "choiceSave.txt", false},
    {Shopee, "shopee", "XP普通", Family::Temu, "", "pddkjProduct", "choiceSave.txt", false},
};

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  // Takes unsigned char because tolower is undefined for negative values, which non-ASCII bytes
  // can be in a plain char.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

}  // namespace

std::span<const Marketplace> Marketplaces() { return kMarketplaces; }

// Gives null for a number without a row, such as 0 or 9, so callers check before use.
const Marketplace* FindMarketplace(int64_t shop_type) {
  for (const auto& market : kMarketplaces)
    if (static_cast<int64_t>(market.type) == shop_type) return &market;
  return nullptr;
}

// Only numbers found in the table become a ShopType, so a switch on the result meets no unlisted
// value.
std::optional<ShopType> ShopTypeOf(int64_t number) {
  const Marketplace* market = FindMarketplace(number);
  return market ? std::optional(market->type) : std::nullopt;
}

const Marketplace& EndpointsOf(int64_t shop_type) {
  const Marketplace* market = FindMarketplace(shop_type);
  // A row alone is not enough: 14 is listed but has an empty product_api, so it gets the first
  // row, just as an unknown number does.
  if (market && !market->product_api.empty()) return *market;
  return kMarketplaces[0];
}

bool Is(int64_t shop_type, ShopType type) { return shop_type == static_cast<int64_t>(type); }

// The row needs a product_api, or the path would contain an empty folder; EndpointsOf returns only
// such rows.
std::string ProductApiPath(const Marketplace& market, std::string_view file) {
  return "/api/" + std::string(market.product_api) + "/" + std::string(file);
}

std::string ListingPostPath(const Marketplace& market) {
  // The family picks the file: type 4 posts to "/api/choiceProduct/add.json", while the Temu
  // family has a file name of its own.
  return ProductApiPath(market, market.family == ListingFamilyKind::Temu ? "gjg6m6l1q61.json" : "add.json");
}

std::string QuoteEditPath(const Marketplace& market) { return ProductApiPath(market, "quoteEdit.json"); }

// Type 3 reads from localTemuProduct; type 5 has endpoints of its own but another family, so it
// reads from pddkjProduct.
std::string TemuQuoteEditPath(int64_t shop_type) {
  const Marketplace& market = EndpointsOf(shop_type);
  return QuoteEditPath(market.family == ListingFamilyKind::Temu ? market : kMarketplaces[0]);
}

// Skips EndpointsOf because sku_quote_api is filled in every row and may differ from product_api:
// type 5 lists under sheinProduct but reads this quote under pddkjProduct.
std::string SkuQuotePath(int64_t shop_type) {
  const Marketplace* market = FindMarketplace(shop_type);
  return "/api/" + std::string(market ? market->sku_quote_api : kMarketplaces[0].sku_quote_api) + "/quoteEdit.json";
}

std::optional<std::string> DraftEditPath(int64_t shop_type) {
  const Marketplace* market = FindMarketplace(shop_type);
  // Rows marked with a draft box also have a product_api, which the path below relies on; a new
  // row must keep to that.
  if (!market || !market->has_draft_box) return std::nullopt;
  return ProductApiPath(*market, "edit.json");
}

int ShopTypeByPlatform(std::string_view platform) {
  const std::string lowered = Lowered(platform);
  // Only the argument is lowered, so platform names in the table must be lower case: "PopTemu"
  // matches "poptemu" and gives 2.
  for (const auto& market : kMarketplaces)
    if (lowered == market.platform) return static_cast<int>(market.type);
  return 0;
}

std::string ShopTypeLabel(int64_t shop_type) {
  const Marketplace* market = FindMarketplace(shop_type);
  // Empty text can mean an unknown number or a listed type without a label, such as 15.
  return market ? std::string(market->label) : std::string();
}

// Choices follow the table's order, so moving a row also moves its entry.
nlohmann::json ShopTypeChoices() {
  nlohmann::json choices = nlohmann::json::array();
  for (const auto& market : kMarketplaces)
    if (!market.label.empty())
      choices.push_back({{"value", static_cast<int>(market.type)}, {"label", std::string(market.label)}});
  return choices;
}

}  // namespace quvix::models
