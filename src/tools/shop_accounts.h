#pragma once
// Shop helpers the other features use: the active shop, the ERP account behind a cookie, and the
// conversion of a pasted two-column cookie table.
#include <string>
#include <string_view>
#include <vector>

#include "command/context.h"
#include "models/shop.h"

namespace quvix::tools {

struct ShopInfoResult {
  int status = -1;
  std::string message;
  int64_t shop_id = 0;
  int shop_type = 0;
  std::string cookie;  // opened, ready for a request
  std::string shop_name;
};

// The first shop that is switched on and logged in.
ShopInfoResult GetUsedShopInfo(const command::Context& ctx);

struct AccountInfo {
  std::string account;
  std::string user_id;
  std::vector<models::ShopItem> shops;
};

// Asks the ERP which account and shops a cookie belongs to.
Result<AccountInfo> QueryshopInfo(const command::Context& ctx, const std::string& cookie);

// Lines taken in pairs (name, value) become "name=value; name=value"; a last odd line is dropped.
std::string ConvertToCookie(std::string_view pasted);

// Spaces, tabs and line breaks off both ends.
std::string TrimSpace(std::string_view text);

}  // namespace quvix::tools
