#pragma once
// Shop accounts: the fa_shop record, the ERP's shop items (shop types: models/marketplace.h).
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/db.h"

namespace quvix::models {

struct Shop {
  int64_t id = 0;
  int64_t shop_id = 0;
  std::string cookie;  // sealed as stored
  std::string account;
  int isnowused = 0;
  int status = 0;
  std::string shop_name;
  int shop_type = 0;
  int isvalid = 0;
  int hj_status = 0;
  int hg_status = 0;
  std::string mobile;
  int total_num = 0;
  int64_t puid = 0;
};

Shop ShopFromRow(const platform::Row& row);
// The form the interface gets: the cookie never leaves the back end.
nlohmann::ordered_json ShopToJson(const Shop& shop);

struct ShopItem {
  int64_t id = 0;
  std::string name;
  std::string merchantId;
  int64_t puid = 0;
  std::string platform;
  int shop_type = 0;
};

}  // namespace quvix::models
