// The publish worker: one product task of a local-upload batch becomes one ERP listing, through the
// listing family of its shop's type.
#include "handlers/public_product_processor.h"

#include <optional>

#include <spdlog/spdlog.h>

#include "command/clock.h"
#include "command/redis_keys.h"
#include "handlers/listing/families.h"
#include "handlers/listing/temu_listing.h"
#include "models/marketplace.h"
#include "models/payloads.h"
#include "sse/progress.h"
#include "tools/shop_accounts.h"

namespace quvix::handlers {

namespace {

const listing::ListingFamily& FamilyOf(models::ListingFamilyKind kind) {
  using enum models::ListingFamilyKind;
  switch (kind) {
    case AliexpressChoice: return listing::SmtFamily();
    case Shein: return listing::SheinFamily();
    case TiktokSite: return listing::TiktokLocalFamily();
    case TiktokChoice: return listing::TiktokChoiceFamily();
    case Mercado: return listing::MercadoFamily();
    case Shopee: return listing::ShopeeFamily();
    case Ozon: return listing::OzonFamily();
    case Temu: break;
  }
  return listing::TemuFamily();
}

// Nothing when the product cannot be listed; an error when the database could not be read (the
// queue tries again).
Result<std::optional<listing::ListingShop>> LoadShop(const command::Context& ctx,
                                                     const models::PublicProductPayload& task) {
  tools::ShopLookup lookup = tools::LoadShopWithCookie(ctx, task.shop_id);
  if (!lookup.db_error.empty()) {
    spdlog::error("【PublicProduct】-fa_shop---出错---0-2-error-: {}", lookup.db_error);
    return Fail(ErrorKind::Transient, "读取店铺失败: " + lookup.db_error);
  } else if (!lookup.cookie_error.empty()) {
    spdlog::error("【PublicProduct】店铺cookie无法读取 产品{}: {}", task.id, lookup.cookie_error);
  } else if (!lookup.shop) {
    spdlog::error("【PublicProduct】----0-3--店铺为空-{}", task.id);
  } else {
    return std::move(lookup.shop);
  }
  return std::optional<listing::ListingShop>();
}

}  // namespace

ListingRoute RouteForShopType(int shop_type) {
  const models::Marketplace& market = models::EndpointsOf(shop_type);
  return {&FamilyOf(market.family), models::ListingPostPath(market)};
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
    spdlog::error("【PublicProduct】该店铺类型暂不支持发布 shop_type={}", shop->shop_type);
    return Status::Ok();
  }
  return listing::RunListing(ctx_, *route.family, route.endpoint, *shop, *payload);
}

}  // namespace quvix::handlers
