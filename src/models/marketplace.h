#pragma once
// The marketplaces a shop can sell on: one table of their numbers, ERP names, labels and ERP
// endpoints. Code that differs by marketplace asks here (or switches on ShopType), never on bare
// numbers, and the page gets its list from here too.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quvix::models {

// fa_shop.shop_type, as the ERP numbers them.
enum class ShopType : int {
  TemuFull = 1,
  TemuSemi = 2,
  TemuLocal = 3,
  AliexpressChoice = 4,
  Shein = 5,
  TiktokSite = 6,
  TiktokChoice = 7,
  MercadoGlobal = 8,
  ShopeeGlobal = 12,
  Ozon = 13,
  TiktokGlobal = 14,
  AliChoice = 15,
  Shopee = 16,
};

// Which listing builder and which quote reader a marketplace uses.
enum class ListingFamilyKind { Temu, AliexpressChoice, Shein, TiktokSite, TiktokChoice, Mercado, Shopee, Ozon };

struct Marketplace {
  ShopType type;
  std::string_view platform;  // the ERP's platform name of a shop (any letter case)
  std::string_view label;     // what the page shows; empty: not offered
  ListingFamilyKind family;
  std::string_view product_api;    // the ERP's product folder under /api/
  std::string_view sku_quote_api;  // where a SKU template's quote is read
  std::string_view archive_entry;  // the file name inside an uploaded listing archive
  bool has_draft_box;              // the goods box can read and rework its ERP drafts
};

std::span<const Marketplace> Marketplaces();
std::optional<ShopType> ShopTypeOf(int64_t number);
const Marketplace* FindMarketplace(int64_t shop_type);
// The marketplace whose ERP endpoints a shop uses: types without their own product API go through
// full-managed Temu's.
const Marketplace& EndpointsOf(int64_t shop_type);
bool Is(int64_t shop_type, ShopType type);

// "/api/<product_api>/<file>".
std::string ProductApiPath(const Marketplace& market, std::string_view file);
// Where a finished listing is posted.
std::string ListingPostPath(const Marketplace& market);
// Where a product's quote data is read.
std::string QuoteEditPath(const Marketplace& market);
// The Temu quote read of a shop: its own for a Temu marketplace, full-managed Temu's otherwise.
std::string TemuQuoteEditPath(int64_t shop_type);
// Where a SKU template's quote is read.
std::string SkuQuotePath(int64_t shop_type);
// Where a draft's full data is read; nothing when the marketplace has no draft box.
std::optional<std::string> DraftEditPath(int64_t shop_type);

// ERP platform name → shop type number; 0 for a name no marketplace has.
int ShopTypeByPlatform(std::string_view platform);
// The page's label of a shop type ("" when it has none).
std::string ShopTypeLabel(int64_t shop_type);
// [{value, label}] of every offered marketplace, for the page's shop-type choices.
nlohmann::json ShopTypeChoices();

}  // namespace quvix::models
