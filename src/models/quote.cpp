// The fa_quote row as the publish worker reads it back.
#include "models/quote.h"

namespace quvix::models {

// Copies by table: each entry pairs a column name with a pointer to the member it fills. The
// entries do not depend on each other, so their order is free.
Quote QuoteFromRow(const platform::Row& row) {
  Quote q;
  // One table per member type, since a pointer to a std::string member and one to an int64_t
  // member cannot share an array, and each type has its own Row getter.
  const std::pair<const char*, std::string Quote::*> texts[] = {
      {"quote_id", &Quote::quote_id},
      {"product_id", &Quote::product_id},
      {"optionvalue", &Quote::optionvalue},
      {"category_id", &Quote::category_id},
      {"product_title", &Quote::product_title},
      {"fullcid", &Quote::fullcid},
      {"product_origin", &Quote::product_origin},
      {"attributesdata", &Quote::attributesdata},
      {"mainproductskuspec", &Quote::mainproductskuspec},
      {"variationliststr", &Quote::variationliststr},
      {"packageimglist", &Quote::packageimglist},
      {"mbcontent", &Quote::mbcontent},
      {"chima", &Quote::chima},
      {"productsemimanagedreq", &Quote::productsemimanagedreq},
      {"inventoryregion", &Quote::inventoryregion},
      {"sizetemplateids", &Quote::sizetemplateids},
      {"size_charts", &Quote::size_charts},
      {"description", &Quote::description},
      {"video_url", &Quote::video_url},
      {"bz", &Quote::bz},
      {"goods_model", &Quote::goods_model},
  };
  for (const auto& [column, member] : texts) q.*member = row.Text(column);
  const std::pair<const char*, int64_t Quote::*> integers[] = {
      {"shop_id", &Quote::shop_id},
      {"chima_num", &Quote::chima_num},
      {"package_shape", &Quote::package_shape},
      {"package_type", &Quote::package_type},
      {"personalization_switch", &Quote::personalization_switch},
      {"category_type", &Quote::category_type},
  };
  // A member listed in neither table keeps its default without any compile error, so a new column
  // needs its entry here as well as in the struct.
  for (const auto& [column, member] : integers) q.*member = row.Int(column);
  return q;
}

}  // namespace quvix::models
