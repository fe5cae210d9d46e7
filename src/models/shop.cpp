// Shop accounts: the fa_shop record, the ERP's shop items and the shop-type table.
#include "models/shop.h"

#include <algorithm>
#include <cctype>

namespace quvix::models {

namespace {

struct ShopTypeEntry {
  int type;
  const char* platform;
  const char* label;
};

constexpr ShopTypeEntry kShopTypes[] = {
    {1, "pddkj", "TM全托"},          {2, "poptemu", "TM半托"},   {3, "localtemu", "TM本土"},
    {4, "smt", "SMT全托"},           {5, "shein", "希音"},       {6, "tiktok", "TK站点"},
    {7, "tkchoice", "TK全托"},       {8, "mercado", "MKD全球"},  {12, "shopeeglobal", "XP全托"},
    {13, "ozon", "OZ全托"},          {14, "tiktokglobal", "TK全球"}, {15, "alichoice", ""},
    {16, "shopee", "XP普通"},
};

}  // namespace

Shop ShopFromRow(const platform::Row& row) {
  Shop s;
  s.id = row.Int("id");
  s.shop_id = row.Int("shop_id");
  s.cookie = row.Text("cookie");
  s.account = row.Text("account");
  s.isnowused = static_cast<int>(row.Int("isnowused"));
  s.status = static_cast<int>(row.Int("status"));
  s.shop_name = row.Text("shop_name");
  s.shop_type = static_cast<int>(row.Int("shop_type"));
  s.isvalid = static_cast<int>(row.Int("isvalid"));
  s.hj_status = static_cast<int>(row.Int("hj_status"));
  s.hg_status = static_cast<int>(row.Int("hg_status"));
  s.mobile = row.Text("mobile");
  s.total_num = static_cast<int>(row.Int("total_num"));
  s.puid = row.Int("puid");
  return s;
}

nlohmann::ordered_json ShopToJson(const Shop& s) {
  return {{"id", s.id},
          {"shop_id", s.shop_id},
          {"cookie", ""},
          {"account", s.account},
          {"isnowused", s.isnowused},
          {"status", s.status},
          {"shop_name", s.shop_name},
          {"shop_type", s.shop_type},
          {"isvalid", s.isvalid},
          {"hj_status", s.hj_status},
          {"hg_status", s.hg_status},
          {"mobile", s.mobile},
          {"total_num", s.total_num}};
}

int GetShopTypeByPlatform(std::string_view platform) {
  std::string lowered(platform);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& entry : kShopTypes)
    if (lowered == entry.platform) return entry.type;
  return 0;
}

std::string ShopTypeLabel(int shop_type) {
  for (const auto& entry : kShopTypes)
    if (entry.type == shop_type) return entry.label;
  return {};
}

}  // namespace quvix::models
