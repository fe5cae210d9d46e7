// The shops screen: shop rows, their cookies and the active shop.
#include <ctime>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "command/active_shop.h"
#include "command/redis_keys.h"
#include "main/app.h"
#include "main/method_args.h"
#include "models/shop.h"
#include "tools/shop_accounts.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

constexpr size_t kShownNameBytes = 15;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

json ShopsToJson(const platform::Rows& rows) {
  json list = json::array();
  for (const auto& row : rows) list.push_back(models::ShopToJson(models::ShopFromRow(row)));
  return list;
}

// Cuts a name of 15 bytes or more to 15 bytes, backing off to a whole UTF-8 character.
std::string ShortShopName(const std::string& name) {
  if (name.size() < kShownNameBytes) return name;
  size_t cut = kShownNameBytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + "...";
}

// Looks up a shop row by id; the answer is set when it fails.
std::optional<models::Shop> FindShop(App& app, int64_t id, json& failure, const char* query_error = "查询出错") {
  auto rows = app.ctx.db.Query("SELECT * FROM fa_shop WHERE id = ?", {id});
  if (!rows) {
    spdlog::error("【Shop】{}: {}", query_error, rows.error());
    failure = Failed(query_error);
    return std::nullopt;
  }
  if (rows->empty()) {
    failure = Failed("账号不存在");
    return std::nullopt;
  }
  return models::ShopFromRow(rows->front());
}

json AddShop(App& app, const MethodArgs& args) {
  auto placeholders = app.ctx.db.Query("SELECT id FROM fa_shop WHERE shop_id = 0 LIMIT 1");
  if (!placeholders) return Failed("查询出错");
  if (!placeholders->empty()) return Failed("请先填充其他店铺数据");
  auto inserted = app.ctx.db.Insert("fa_shop", {{"shop_name", ArgText(args, "shop_name")},
                                                {"shop_type", ArgInt(args, "shop_type")},
                                                {"isnowused", int64_t{0}},
                                                {"status", int64_t{0}},
                                                {"isvalid", int64_t{0}},
                                                {"create_time", Now()}});
  if (!inserted) {
    spdlog::error("【AddShop】添加失败: {}", inserted.error());
    return Failed("添加失败1" + inserted.error());
  }
  return Succeeded("添加成功");
}

json FetchShopList(App& app, const MethodArgs& args) {
  Page page = ArgPage(args);
  auto rows = app.ctx.db.Query("SELECT * FROM fa_shop WHERE id > 0 ORDER BY id LIMIT ? OFFSET ?", {page.size, page.offset()});
  if (!rows) return Failed("操作失败1");
  if (rows->empty()) return Failed("操作失败2");
  auto count = app.ctx.db.Query("SELECT COUNT(*) AS n FROM fa_shop WHERE id > 0");
  if (!count) return Failed("操作失败3");
  return PagedAnswer("操作成功", ShopsToJson(*rows), page, count->front().Int("n"));
}

json SaveShopInfoData(App& app, const MethodArgs& args) {
  json failure;
  auto shop = FindShop(app, ArgInt(args, "id"), failure);
  if (!shop) return failure;
  auto updated = app.ctx.db.Update("fa_shop", {{"shop_name", ArgText(args, "shop_name")}, {"shop_type", ArgInt(args, "shop_type")}},
                                   "id = ?", {shop->id});
  if (!updated) return Failed("操作出错,更新失败" + updated.error());
  return Succeeded("操作成功");
}

// The account's shops as the cookie save left them: new rows, and rows that were refreshed.
struct StoredShops {
  std::vector<std::string> added;
  std::vector<std::string> refreshed;
};

Status StoreAccountShops(App& app, const models::Shop& row, const tools::AccountInfo& account, const std::string& sealed,
                         StoredShops& stored) {
  return app.ctx.db.Transaction([&](platform::DbSession& s) -> Status {
    stored = {};
    if (row.shop_id == 0)
      if (auto r = s.Exec("DELETE FROM fa_shop WHERE id = ?", {row.id}); !r) return Error{r.error()};
    for (const auto& item : account.shops) {
      auto existing = s.Query("SELECT id FROM fa_shop WHERE shop_id = ? LIMIT 1", {item.id});
      if (!existing) return Error{existing.error()};
      platform::Fields fields = {{"cookie", sealed},         {"account", account.account},
                                 {"shop_name", item.name},   {"puid", item.puid},
                                 {"isvalid", int64_t{1}},    {"shop_type", int64_t{item.shop_type}}};
      Result<platform::ExecResult> written = Error{};
      if (existing->empty()) {
        fields.emplace_back("shop_id", item.id);
        fields.emplace_back("create_time", Now());
        written = s.Insert("fa_shop", fields);
        stored.added.push_back(item.name);
      } else {
        fields.emplace_back("update_time", Now());
        written = s.Update("fa_shop", fields, "shop_id = ?", {item.id});
        stored.refreshed.push_back(item.name);
      }
      if (!written) return Error{written.error()};
    }
    return {};
  });
}

json SaveShopCkData(App& app, const MethodArgs& args) {
  std::string cookie = ArgTrimmed(args, "cookie");
  if (cookie.find(';') == std::string::npos) cookie = tools::ConvertToCookie(cookie);
  if (cookie.empty()) return Failed("cookie不能为空或cookie格式错误");
  json failure;
  auto row = FindShop(app, ArgInt(args, "id"), failure, "查询出错1");
  if (!row) return failure;
  auto account = tools::QueryshopInfo(app.ctx, cookie);
  if (!account) {
    spdlog::warn("【SaveShopCkData】ck校验失败: {}", account.error());
    return Failed("ck校验失败，请重新导入");
  }
  StoredShops shops;
  Status stored = StoreAccountShops(app, *row, *account, app.ctx.secrets.Seal(cookie), shops);
  if (!stored) {
    spdlog::error("【SaveShopCkData】操作失败: {}", stored.error());
    return Failed("操作失败" + stored.error());
  }
  // The page names what the cookie brought: the typed placeholder name is gone by now.
  json answer = Succeeded("操作成功");
  answer["added"] = shops.added;
  answer["refreshed"] = shops.refreshed;
  return answer;
}

json UpdateShopUsedStatus(App& app, const MethodArgs& args) {
  json failure;
  auto shop = FindShop(app, ArgInt(args, "id"), failure);
  if (!shop) return failure;
  const int64_t isnowused = ArgInt(args, "isnowused");
  Result<platform::ExecResult> updated = Error{};
  if (isnowused == 1) {
    // One statement: this shop on (when logged in), every other one off.
    updated = app.ctx.db.Exec("UPDATE fa_shop SET isnowused = IF(id = ? AND isvalid = 1, 1, 0)", {shop->id});
    if (updated) command::TheActiveShop().Set(shop->shop_id, shop->shop_name);
  } else {
    updated = app.ctx.db.Exec("UPDATE fa_shop SET isnowused = 0 WHERE id = ?", {shop->id});
    if (updated) command::TheActiveShop().ClearId();
  }
  if (!updated) return Failed("操作出错,更新失败" + updated.error());
  auto rows = app.ctx.db.Query("SELECT * FROM fa_shop WHERE id > 0 ORDER BY id");
  if (!rows) return Failed("操作失败1");
  if (rows->empty()) return Failed("操作失败2");
  json answer = Succeeded("操作成功");
  answer["isnowused"] = isnowused;
  answer["data"] = ShopsToJson(*rows);
  return answer;
}

json DeleteShop(App& app, const MethodArgs& args) {
  const int64_t id = ArgInt(args, "id");
  if (id == 0) return Failed("id 不能为0");
  json failure;
  auto shop = FindShop(app, id, failure);
  if (!shop) return failure;
  Status deleted = app.ctx.db.Transaction([&](platform::DbSession& s) -> Status {
    if (shop->shop_id == 0) {
      auto r = s.Exec("DELETE FROM fa_shop WHERE id = ?", {id});
      return r ? Status{} : Status{Error{r.error()}};
    }
    for (const char* sql : {"DELETE FROM fa_size_mb WHERE shop_id = ?", "DELETE FROM fa_productbox WHERE shop_id = ?",
                            "DELETE FROM fa_shop WHERE shop_id = ?"})
      if (auto r = s.Exec(sql, {shop->shop_id}); !r) return Error{r.error()};
    return {};
  });
  if (!deleted) {
    spdlog::error("【DeleteShop】操作失败: {}", deleted.error());
    return Failed("操作失败");
  }
  if (shop->shop_id != 0) {
    if (auto expired = app.ctx.kv.Expire(command::GoodsIdSet(shop->shop_id), 1); !expired)
      spdlog::warn("【DeleteShop】GOODS_ID_SET 过期设置失败: {}", expired.error());
  }
  return Succeeded("操作成功");
}

json LoadShopData(App& app, const MethodArgs&) {
  tools::ShopInfoResult active = tools::GetUsedShopInfo(app.ctx);
  if (active.status != 1) return Failed(active.message);
  json answer = Succeeded("读取成功");
  answer["data"] = {{"shop_id", active.shop_id}, {"shop_name", ShortShopName(active.shop_name)}};
  return answer;
}

}  // namespace

void RegisterShopMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry, {
                                {"AddShop", AddShop},
                                {"FetchShopList", FetchShopList},
                                {"SaveShopInfoData", SaveShopInfoData},
                                {"SaveShopCkData", SaveShopCkData},
                                {"UpdateShopUsedStatus", UpdateShopUsedStatus},
                                {"DeleteShop", DeleteShop},
                                {"LoadShopData", LoadShopData},
                            });
}

}  // namespace quvix::app
