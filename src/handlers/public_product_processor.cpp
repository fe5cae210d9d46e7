// The publish worker: one product task of a local-upload batch becomes one ERP listing, through the
// listing family of its shop's type.
#include "handlers/public_product_processor.h"

#include <optional>

#include <spdlog/spdlog.h>

#include "command/clock.h"
#include "command/redis_keys.h"
#include "handlers/listing/families.h"
#include "handlers/listing/temu_listing.h"
#include "models/payloads.h"
#include "sse/progress.h"
#include "tools/shop_accounts.h"

namespace quvix::handlers {

namespace {

struct RouteRow {
  int shop_type;
  const listing::ListingFamily* family;
  std::string_view endpoint;
};

// The one place to look for where a shop type's listing goes.
const std::vector<RouteRow>& Routes() {
  static const std::vector<RouteRow> routes = {
      {2, &listing::TemuFamily(), "/api/popTemuProduct/gjg6m6l1q61.json"},
      {3, &listing::TemuFamily(), "/api/localTemuProduct/gjg6m6l1q61.json"},
      {4, &listing::SmtFamily(), "/api/choiceProduct/add.json"},
      {5, &listing::SheinFamily(), "/api/sheinProduct/add.json"},
      {6, &listing::TiktokLocalFamily(), "/api/tiktokProduct/add.json"},
      {7, &listing::TiktokChoiceFamily(), "/api/tiktokChoiceProduct/add.json"},
      {8, &listing::MercadoFamily(), "/api/mercadoGlobalProduct/add.json"},
      {12, &listing::ShopeeFamily(), "/api/shopeeGlobalProduct/add.json"},
      {13, &listing::OzonFamily(), "/api/ozonProduct/add.json"},
  };
  return routes;
}

// Nothing when the product cannot be listed; an error when the database could not be read (the
// queue tries again).
Result<std::optional<listing::ListingShop>> LoadShop(const command::Context& ctx, const models::PublicProductPayload& task) {
  tools::ShopLookup lookup = tools::LoadShopWithCookie(ctx, task.shop_id);
  if (!lookup.db_error.empty()) {
    spdlog::error("【PublicProduct】-fa_shop---出错---0-2-error-: {}", lookup.db_error);
    return Fail(ErrorKind::Transient, "读取店铺失败: " + lookup.db_error);
  } else if (!lookup.cookie_error.empty()) {
    spdlog::error("【PublicProduct】----0-3--店铺cookie无法读取-{}: {}", task.id, lookup.cookie_error);
  } else if (!lookup.shop) {
    spdlog::error("【PublicProduct】----0-3--店铺为空-{}", task.id);
  } else {
    return std::move(lookup.shop);
  }
  return std::optional<listing::ListingShop>();
}

}  // namespace

ListingRoute RouteForShopType(int shop_type) {
  for (const auto& row : Routes())
    if (row.shop_type == shop_type) return {row.family, row.endpoint};
  // Full-managed Temu, and every type without a family of its own.
  return {&listing::TemuFamily(), "/api/pddkjProduct/gjg6m6l1q61.json"};
}

Status PublicProductProcessor::ProcessTask(const platform::queue::Task& task) const {
  spdlog::info("【PublicProduct】-开始解析任务数据---beg----");
  auto payload = models::DecodePublicProductPayload(task.payload);
  if (!payload) {
    spdlog::error("【PublicProduct】-无法解析任务数据---0-1-error-: {}", payload.error());
    return Status::Ok();
  }
  sse::PushProgress(ctx_.kv, "[LOCALUP]---开始发布一条数据--group_id=" + std::to_string(payload->group_id));
  if (Status stamped = ctx_.kv.HSet(command::kCommonIniHash, "last_run_time", command::LocalDateTime()); !stamped)
    spdlog::warn("【PublicProduct】-last_run_time 写入失败: {}", stamped.error());
  auto loaded = LoadShop(ctx_, *payload);
  if (!loaded) return loaded.failure();
  auto& shop = *loaded;
  if (!shop) return Status::Ok();
  ListingRoute route = RouteForShopType(shop->shop_type);
  if (!route.family) {
    spdlog::error("【PublicProduct】----0-4--该店铺类型暂不支持发布--shop_type={}", shop->shop_type);
    return Status::Ok();
  }
  return listing::RunListing(ctx_, *route.family, route.endpoint, *shop, *payload);
}

}  // namespace quvix::handlers
