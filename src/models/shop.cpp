// Shop accounts: the fa_shop record and the ERP's shop items.
#include "models/shop.h"

namespace quvix::models {

// Builds a Shop from a stored row and turns a Shop into the JSON sent to the interface. A column
// the query did not select reads as "" or 0 instead of failing, so a narrow SELECT silently yields
// default fields. The cookie is copied as stored, still sealed.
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

// The cookie key stays but is blank, and puid is left out altogether.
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

}  // namespace quvix::models
