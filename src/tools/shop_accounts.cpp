// Shop helpers the other features use: the active shop, a task's shop with its cookie opened, the
// ERP account behind a cookie, and the conversion of a pasted two-column cookie table.
#include "tools/shop_accounts.h"

#include <sstream>

#include <spdlog/spdlog.h>

#include "models/marketplace.h"
#include "platform/text.h"
#include "store/shop_store.h"
#include "tools/erp_client.h"

namespace quvix::tools {

// Turns shop cookies and account data into plain result structs, so callers read a status or
// message and catch no exceptions here. Pasted text becomes a cookie header by joining lines in
// pairs; blank lines count as lines too, so one in the middle shifts the pairing after it. The two
// shop lookups read the store with the cookie opened and keep an unreadable cookie apart from a
// database error. The account query works from a cookie alone and asks the ERP, without touching
// the store.
std::string ConvertToCookie(std::string_view pasted) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(pasted)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string cookie;
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    if (!cookie.empty()) cookie += "; ";
    cookie += platform::Trim(lines[i]) + "=" + platform::Trim(lines[i + 1]);
  }
  return cookie;
}

// The result starts with status -1, and only the last branch sets 1, so each earlier branch needs
// to fill in just a message.
ShopInfoResult GetUsedShopInfo(const command::Context& ctx) {
  ShopInfoResult result;
  auto shop = store::OpenActiveShop(ctx.db, ctx.secrets);
  // InvalidInput is tested before the general failure because it means the stored cookie could not
  // be opened, which a new import of the cookie cures.
  if (!shop && shop.kind() == ErrorKind::InvalidInput) {
    spdlog::error("【GetUsedShopInfo】店铺 cookie 无法解密: {}", shop.error());
    result.message = "店铺cookie无法读取,请重新导入cookie";
  } else if (!shop) {
    spdlog::error("【GetUsedShopInfo】获取数据错误1: {}", shop.error());
    result.message = "获取数据错误1";
  } else if (!shop->has_value()) {
    result.message = "请启用要操作的店铺";
  } else if ((*shop)->shop_id == 0) {
    result.message = "shop_id 为空操作出错";
  } else {
    result.status = 1;
    result.shop_id = (*shop)->shop_id;
    result.shop_type = (*shop)->shop_type;
    result.cookie = std::move((*shop)->cookie);
    result.shop_name = (*shop)->shop_name;
  }
  return result;
}

// At most one of the three fields is filled; when all stay empty, the read worked but found no
// such shop.
ShopLookup LoadShopWithCookie(const command::Context& ctx, int64_t shop_id) {
  ShopLookup lookup;
  auto shop = store::OpenShop(ctx.db, ctx.secrets, shop_id);
  if (!shop && shop.kind() == ErrorKind::InvalidInput) lookup.cookie_error = shop.error();
  else if (!shop) lookup.db_error = shop.error();
  else if (shop->has_value())
    lookup.shop = ShopWithCookie{(*shop)->shop_id, (*shop)->shop_type, std::move((*shop)->cookie)};
  return lookup;
}

Result<AccountInfo> QueryshopInfo(const command::Context& ctx, const std::string& cookie) {
  ErpClient client(ctx.settings.endpoints, ctx.settings.http, cookie);
  auto response = client.Get("/api/userInfo.json");
  if (!response) return response.failure();
  auto envelope = DecodeEnvelope(response->body);
  if (!envelope) return envelope.failure();
  // A non-zero code in a decoded reply is reported as an expired cookie, with the code kept in the
  // message.
  if (envelope->code != 0) return Fail("cookie 已失效: code " + std::to_string(envelope->code));
  AccountInfo info;
  info.account = JsonText(FieldIgnoreCase(envelope->data, "account"));
  info.user_id = std::to_string(JsonInt(FieldIgnoreCase(envelope->data, "id")));
  const nlohmann::json& shop_map = FieldIgnoreCase(envelope->data, "shopMap");
  if (shop_map.is_object()) {
    for (auto it = shop_map.begin(); it != shop_map.end(); ++it) {
      // The entry under key "0" is left out, so an account whose map holds just that key ends in
      // the no-shops failure below.
      if (it.key() == "0") continue;
      const nlohmann::json& entry = it.value();
      models::ShopItem item;
      item.id = JsonInt(FieldIgnoreCase(entry, "id"));
      item.name = JsonText(FieldIgnoreCase(entry, "name"));
      item.merchantId = JsonText(FieldIgnoreCase(entry, "merchantId"));
      item.puid = JsonInt(FieldIgnoreCase(entry, "puid"));
      item.platform = JsonText(FieldIgnoreCase(entry, "platform"));
      item.shop_type = models::ShopTypeByPlatform(item.platform);
      info.shops.push_back(std::move(item));
    }
  }
  if (info.shops.empty()) return Fail("该账号下没有店铺");
  return info;
}

}  // namespace quvix::tools
