// The quote reference of the local-upload page: "读" pulls it from the ERP for the active shop.
#include "command/settings_store.h"
#include "main/app.h"
#include "main/method_args.h"
#include "tools/quote_pull.h"
#include "tools/shop_accounts.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

json DoPullQuote(App& app, const MethodArgs& args) {
  const std::string quote_id = ArgText(args, "quote_id");
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  // Upload settings must exist before a quote is pulled, though the pull does not read them.
  auto settings = command::LoadRecordValue(app.ctx, command::kCommonIni, std::to_string(shop.shop_id));
  if (!settings) return Failed("请先调整上架设置1");
  if (!settings->has_value()) return Failed("请先调整上架设置2");
  tools::QuotePullResult pulled =
      tools::PullQuoteForShopType(app.ctx, quote_id, shop.shop_id, shop.cookie, shop.shop_type);
  if (pulled.code != 1) return Failed(pulled.message);
  json answer = Succeeded("读取成功");
  answer["skunum"] = pulled.skunum;
  return answer;
}

}  // namespace

void RegisterQuoteMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry, {{"DoPullQuote", DoPullQuote}});
}

}  // namespace quvix::app
