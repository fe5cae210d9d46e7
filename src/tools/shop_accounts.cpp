// Shop helpers the other features use: the active shop, a task's shop with its cookie opened, the
// ERP account behind a cookie, and the conversion of a pasted two-column cookie table.
#include "tools/shop_accounts.h"

#include <sstream>

#include <spdlog/spdlog.h>

#include "platform/text.h"
#include "tools/erp_client.h"

namespace quvix::tools {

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

ShopInfoResult GetUsedShopInfo(const command::Context& ctx) {
  ShopInfoResult result;
  auto rows = ctx.db.Query(
      "SELECT shop_id, shop_type, cookie, shop_name FROM fa_shop WHERE isnowused = 1 AND isvalid = 1 ORDER BY id LIMIT 1");
  if (!rows) {
    spdlog::error("【GetUsedShopInfo】获取数据错误1: {}", rows.error());
    result.message = "获取数据错误1";
    return result;
  }
  if (rows->empty()) {
    result.message = "请启用要操作的店铺";
    return result;
  }
  const platform::Row& row = rows->front();
  if (row.Int("shop_id") == 0) {
    result.message = "shop_id 为空操作出错";
    return result;
  }
  auto cookie = ctx.secrets.Open(row.Text("cookie"));
  if (!cookie) {
    spdlog::error("【GetUsedShopInfo】店铺 cookie 无法解密: {}", cookie.error());
    result.message = "店铺cookie无法读取,请重新导入cookie";
    return result;
  }
  result.status = 1;
  result.shop_id = row.Int("shop_id");
  result.shop_type = static_cast<int>(row.Int("shop_type"));
  result.cookie = std::move(cookie).value();
  result.shop_name = row.Text("shop_name");
  return result;
}

ShopLookup LoadShopWithCookie(const command::Context& ctx, int64_t shop_id) {
  ShopLookup lookup;
  auto rows = ctx.db.Query("SELECT shop_id, shop_type, cookie FROM fa_shop WHERE shop_id = ? ORDER BY id LIMIT 1", {shop_id});
  if (!rows) {
    lookup.db_error = rows.error();
    return lookup;
  }
  if (rows->empty()) return lookup;
  auto cookie = ctx.secrets.Open(rows->front().Text("cookie"));
  if (!cookie) {
    lookup.cookie_error = cookie.error();
    return lookup;
  }
  lookup.shop = ShopWithCookie{rows->front().Int("shop_id"), static_cast<int>(rows->front().Int("shop_type")),
                               std::move(cookie).value()};
  return lookup;
}

Result<AccountInfo> QueryshopInfo(const command::Context& ctx, const std::string& cookie) {
  ErpClient client(ctx.settings.endpoints, ctx.settings.http, cookie);
  auto response = client.Get("/api/userInfo.json");
  if (!response) return Error{response.error()};
  auto envelope = DecodeEnvelope(response->body);
  if (!envelope) return Error{envelope.error()};
  if (envelope->code != 0) return Fail("cookie 已失效: code " + std::to_string(envelope->code));
  AccountInfo info;
  info.account = JsonText(FieldIgnoreCase(envelope->data, "account"));
  info.user_id = std::to_string(JsonInt(FieldIgnoreCase(envelope->data, "id")));
  const nlohmann::json& shop_map = FieldIgnoreCase(envelope->data, "shopMap");
  if (shop_map.is_object()) {
    for (auto it = shop_map.begin(); it != shop_map.end(); ++it) {
      if (it.key() == "0") continue;
      const nlohmann::json& entry = it.value();
      models::ShopItem item;
      item.id = JsonInt(FieldIgnoreCase(entry, "id"));
      item.name = JsonText(FieldIgnoreCase(entry, "name"));
      item.merchantId = JsonText(FieldIgnoreCase(entry, "merchantId"));
      item.puid = JsonInt(FieldIgnoreCase(entry, "puid"));
      item.platform = JsonText(FieldIgnoreCase(entry, "platform"));
      item.shop_type = models::GetShopTypeByPlatform(item.platform);
      info.shops.push_back(std::move(item));
    }
  }
  if (info.shops.empty()) return Fail("该账号下没有店铺");
  return info;
}

}  // namespace quvix::tools
