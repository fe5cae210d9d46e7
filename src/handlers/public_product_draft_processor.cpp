// The draft worker: page pulls of the ERP draft box and the three steps each goods box row goes
// through (read the draft, apply templates at the vendor service, upload the listing).
#include "handlers/public_product_draft_processor.h"

#include <spdlog/spdlog.h>

#include "command/redis_keys.h"
#include "handlers/draft/draft_steps.h"
#include "models/marketplace.h"

namespace quvix::handlers {

namespace {

constexpr int64_t kTasksPerNotice = 100;

// One atomic increment: the 101st task of a shop reports the hundred and starts again from 0.
void CountTask(const command::Context& ctx, int64_t shop_id) {
  const std::string key = command::YunupTaskNumHash(shop_id);
  auto count = ctx.kv.HIncrBy(key, "yunup_tasknum", 1);
  if (!count) {
    spdlog::error("[PublicProductDraft]任务计数失败 {}: {}", shop_id, count.error());
    return;
  }
  if (*count <= kTasksPerNotice) return;
  draft::Progress(ctx, "[YUNUP]： 店铺：" + std::to_string(shop_id) + " 任务进行中,已完成100个任务...");
  if (Status reset = ctx.kv.HSet(key, "yunup_tasknum", "0"); !reset)
    spdlog::error("[PublicProductDraft]任务计数清零失败 {}: {}", shop_id, reset.error());
}

std::string StepName(std::string_view msgtype) {
  if (msgtype == models::kStepPublicDraft) return "发布任务";
  if (msgtype == models::kStepPullGoodsInfoDraft) return "读取商品信息";
  if (msgtype == models::kStepApplyMobanDraft) return "应用模板";
  return "";
}

}  // namespace

Status PublicProductDraftProcessor::ProcessTask(const platform::queue::Task& task) const {
  auto payload = models::DecodePublicProductBoxPayload(task.payload);
  if (!payload) {
    spdlog::error("[PublicProductDraft]无法解析任务数据: {}", payload.error());
    return Status::Ok();
  }
  CountTask(ctx_, payload->shop_id);
  if (ctx_.cancel.IsRaised(command::WorkKind::Drafts)) {
    draft::Progress(ctx_, "[YUNUP]采集箱任务取消：任务类型：【" + StepName(payload->msgtype) + "】 序号" +
                              std::to_string(payload->goods_bid));
    return Status::Ok();
  }
  const std::string& type = payload->msgtype;
  if (type == models::kStepPullGoodsInfoDraft) {
    if (models::Is(payload->shop_type, models::ShopType::AliexpressChoice)) draft::ReadChoiceGoods(ctx_, *payload);
    else draft::ReadGoods(ctx_, *payload);
  } else if (type == models::kStepApplyMobanDraft) {
    draft::ApplyTemplates(ctx_, *payload);
  } else if (type == models::kStepPublicDraft) {
    draft::PublishGoods(ctx_, *payload, task.id);
  } else if (type == models::kStepPullOnePageList) {
    draft::PullOnePage(ctx_, *payload);
  }
  return Status::Ok();
}

}  // namespace quvix::handlers
