#pragma once
// Shop helpers the other features use: the active shop, a task's shop with its cookie opened, the
// ERP account behind a cookie, and the conversion of a pasted two-column cookie table.
#include <optional>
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

// A task's shop, as the workers need it: the cookie is opened right before the shop's requests.
struct ShopWithCookie {
  int64_t shop_id = 0;
  int shop_type = 0;
  std::string cookie;
};
// What looking it up found: the shop, no such shop (all empty), or why it cannot be used.
struct ShopLookup {
  std::optional<ShopWithCookie> shop;
  std::string db_error;      // the database could not be read: worth a retry
  std::string cookie_error;  // the stored cookie does not open: the seller must import it again
};
ShopLookup LoadShopWithCookie(const command::Context& ctx, int64_t shop_id);

struct AccountInfo {
  std::string account;
  std::string user_id;
  std::vector<models::ShopItem> shops;
};

// Asks the ERP which account and shops a cookie belongs to.
Result<AccountInfo> QueryshopInfo(const command::Context& ctx, const std::string& cookie);

// Lines taken in pairs (name, value) become "name=value; name=value"; a last odd line is dropped.
std::string ConvertToCookie(std::string_view pasted);

}  // namespace quvix::tools
