// The shops screen: shop rows, their cookies and the active shop.
#include <ctime>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "command/active_shop.h"
#include "command/redis_keys.h"
#include "main/app.h"
#include "main/method_args.h"
#include "models/marketplace.h"
#include "models/shop.h"
#include "store/shop_store.h"
#include "tools/erp_client.h"
#include "tools/shop_accounts.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

// The limit counts bytes, not characters. A common Chinese character takes three bytes in UTF-8,
// so about five of them fit before the dots are added.
constexpr size_t kShownNameBytes = 15;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// An empty vector gives an empty array rather than null, because the list starts as json::array().
json ShopsToJson(const std::vector<models::Shop>& shops) {
  json list = json::array();
  for (const auto& shop : shops) list.push_back(models::ShopToJson(shop));
  return list;
}

// Cuts a name of 15 bytes or more to 15 bytes, backing off to a whole UTF-8 character.
std::string ShortShopName(const std::string& name) {
  if (name.size() < kShownNameBytes) return name;
  // The loop below looks at the first byte left out: a byte of the form 10xxxxxx continues a
  // character, so cut steps back to where that character starts. With one ASCII letter and five
  // three-byte characters, byte 15 is the last byte of the fifth, cut drops to 13, and the letter
  // and four characters remain.
  size_t cut = kShownNameBytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + "...";
}

// Looks up a shop row by id; the answer is set when it fails.
std::optional<models::Shop> FindShop(App& app, int64_t id, json& failure, const char* query_error = "查询出错") {
  auto shop = store::FindShopRow(app.ctx.db, id);
  if (!shop) {
    spdlog::error("【Shop】{}: {}", query_error, shop.error());
    failure = Failed(query_error);
    return std::nullopt;
  }
  // A missing row is answered but not logged, since it is not a database error. When a row is
  // found, failure stays untouched, so callers read it only after the returned optional turns out
  // empty.
  if (!shop->has_value()) failure = Failed("账号不存在");
  return *shop;
}

// The new row starts without a cookie, which SaveShopCkData supplies later. While some row is
// still waiting for its cookie, another add is refused, so the seller finishes one shop before
// starting the next.
json AddShop(App& app, const MethodArgs& args) {
  auto waiting = store::HasShopWaitingForCookie(app.ctx.db);
  if (!waiting) return Failed("查询出错");
  if (*waiting) return Failed("请先填充其他店铺数据");
  Status added =
      store::AddShopWaitingForCookie(app.ctx.db, ArgText(args, "shop_name"), ArgInt(args, "shop_type"), Now());
  if (!added) {
    spdlog::error("【AddShop】添加失败: {}", added.error());
    return Failed("添加失败1" + added.error());
  }
  return Succeeded("添加成功");
}

json FetchShopList(App& app, const MethodArgs& args) {
  Page page = ArgPage(args);
  // The rows are read before the count, so a page without rows costs one query. Such a page is
  // answered as a failure here, with its own number in the message.
  auto shops = store::ListShops(app.ctx.db, page.size, page.offset());
  if (!shops) return Failed("操作失败1");
  if (shops->empty()) return Failed("操作失败2");
  auto count = store::CountShops(app.ctx.db);
  if (!count) return Failed("操作失败3");
  return PagedAnswer("操作成功", ShopsToJson(*shops), page, *count);
}

json SaveShopInfoData(App& app, const MethodArgs& args) {
  json failure;
  auto shop = FindShop(app, ArgInt(args, "id"), failure);
  if (!shop) return failure;
  Status updated = store::RenameShop(app.ctx.db, shop->id, ArgText(args, "shop_name"), ArgInt(args, "shop_type"));
  if (!updated) return Failed("操作出错,更新失败" + updated.error());
  return Succeeded("操作成功");
}

json SaveShopCkData(App& app, const MethodArgs& args) {
  std::string cookie = ArgTrimmed(args, "cookie");
  // Text without a semicolon is not taken as a ready cookie string and is converted first. The
  // empty check comes after the conversion, so it covers both an empty field and input that
  // converts to nothing.
  if (cookie.find(';') == std::string::npos) cookie = tools::ConvertToCookie(cookie);
  if (cookie.empty()) return Failed("cookie不能为空或cookie格式错误");
  json failure;
  auto row = FindShop(app, ArgInt(args, "id"), failure, "查询出错1");
  if (!row) return failure;
  // The cookie is tried before this method saves anything, so a rejected one leaves the stored
  // shop as it was.
  auto account = tools::QueryshopInfo(app.ctx, cookie);
  if (!account) {
    spdlog::warn("【SaveShopCkData】ck校验失败: {}", account.error());
    // An ERP that cannot be reached says nothing about the cookie.
    return Failed(tools::ErpUnreachable(account.failure()) ? account.error() : "ck校验失败，请重新导入");
  }
  // One account can bring several shops, so the whole list is saved together with the row the
  // seller picked, and the result tells how many were added and how many refreshed.
  auto stored =
      store::SaveAccountShops(app.ctx.db, app.ctx.secrets, *row, account->account, account->shops, cookie, Now());
  if (!stored) {
    spdlog::error("【SaveShopCkData】操作失败: {}", stored.error());
    return Failed("操作失败" + stored.error());
  }
  // The page names what the cookie brought: the typed placeholder name is gone by now.
  json answer = Succeeded("操作成功");
  answer["added"] = stored->added;
  answer["refreshed"] = stored->refreshed;
  return answer;
}

json UpdateShopUsedStatus(App& app, const MethodArgs& args) {
  json failure;
  auto shop = FindShop(app, ArgInt(args, "id"), failure);
  if (!shop) return failure;
  const int64_t isnowused = ArgInt(args, "isnowused");
  // Any value other than 1 takes the shop out of use.
  Status updated = store::SetShopInUse(app.ctx.db, shop->id, isnowused == 1);
  if (!updated) return Failed("操作出错,更新失败" + updated.error());
  // The active shop follows only after the database update has succeeded, so a failed update
  // leaves it unchanged. It is set with the row's shop_id, not with the row id the page sent.
  if (isnowused == 1) command::TheActiveShop().Set(shop->shop_id, shop->shop_name);
  else command::TheActiveShop().ClearId();
  // The switch has already taken effect here, so a failure from this point on concerns only the
  // list sent back to the page.
  auto shops = store::AllShops(app.ctx.db);
  if (!shops) return Failed("操作失败1");
  if (shops->empty()) return Failed("操作失败2");
  json answer = Succeeded("操作成功");
  answer["isnowused"] = isnowused;
  answer["data"] = ShopsToJson(*shops);
  return answer;
}

json DeleteShop(App& app, const MethodArgs& args) {
  const int64_t id = ArgInt(args, "id");
  if (id == 0) return Failed("id 不能为0");
  json failure;
  auto shop = FindShop(app, id, failure);
  if (!shop) return failure;
  // The database rows go first. If that fails, the method stops and the cached set of goods ids is
  // left alone.
  if (Status deleted = store::DeleteShopAndItsData(app.ctx.db, *shop); !deleted) {
    spdlog::error("【DeleteShop】操作失败: {}", deleted.error());
    return Failed("操作失败");
  }
  // A row with shop_id 0 has no set to expire. The rows are already deleted at this point, so a
  // failed expiry is only logged and the answer remains a success.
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
  // Only the id and the shortened name are sent; the active shop's cookie, which the same result
  // carries, stays on this side.
  answer["data"] = {{"shop_id", active.shop_id}, {"shop_name", ShortShopName(active.shop_name)}};
  return answer;
}

// The marketplaces a shop can be given, as the shops screen offers them.
json FetchShopTypes(App&, const MethodArgs&) {
  json answer = Succeeded("读取成功");
  answer["data"] = models::ShopTypeChoices();
  return answer;
}

}  // namespace

// The strings are the names callers use, so a function can be renamed freely but its string
// cannot. FetchList_shop_types is the one entry whose string differs from its function.
void RegisterShopMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry,
             {
                 {"AddShop", AddShop},
                 {"FetchShopList", FetchShopList},
                 {"SaveShopInfoData", SaveShopInfoData},
                 {"SaveShopCkData", SaveShopCkData},
                 {"UpdateShopUsedStatus", UpdateShopUsedStatus},
                 {"DeleteShop", DeleteShop},
                 {"LoadShopData", LoadShopData},
                 {"FetchList_shop_types", FetchShopTypes},
             });
}

}  // namespace quvix::app
