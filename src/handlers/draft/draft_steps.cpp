// The shared pieces of the draft worker's steps, and the page pull that fills the goods box.
#include "handlers/draft/draft_steps.h"

#include <spdlog/spdlog.h>

#include "platform/queue/client.h"
#include "sse/progress.h"
#include "store/draft_row_store.h"
#include "tasks/enqueue.h"
#include "tasks/enqueue_options.h"
#include "tools/draft_list.h"

namespace quvix::handlers::draft {

// Supplies the checks, row writes and queueing that the draft steps place around their own work,
// and runs the pull of one draft list page. The checks log their reason and answer nullopt, so a
// caller only has to stop. PullOnePage loads the shop, pulls the page, decides on the next batch
// and only then reports success or failure as progress. Nothing is kept in memory between calls:
// rows go through the context's database, tasks and progress through its key-value store.
std::optional<DraftShop> LoadDraftShop(const command::Context& ctx, int64_t shop_id, std::string_view tag) {
  tools::ShopLookup lookup = tools::LoadShopWithCookie(ctx, shop_id);
  if (!lookup.cookie_error.empty())
    spdlog::error("{}店铺cookie无法读取 shop_id={}: {}", tag, shop_id, lookup.cookie_error);
  else if (!lookup.shop)
    spdlog::error("{}店铺读取失败 shop_id={}: {}", tag, shop_id,
                  lookup.db_error.empty() ? "没有店铺" : lookup.db_error);
  return lookup.shop;
}

std::optional<platform::Row> RowAtStep(const command::Context& ctx, int64_t goods_bid, int step, std::string_view tag) {
  auto row = store::FindDraftRow(ctx.db, goods_bid);
  // Two layers are unwrapped here: a failed query is an error, while a missing row or one at
  // another step is an ordinary notice.
  if (!row) {
    spdlog::error("{}读取商品失败 {}: {}", tag, goods_bid, row.error());
    return std::nullopt;
  }
  // The row's presence is tested first because the step is read through it.
  if (!row->has_value() || (*row)->Int("step_status") != step) {
    spdlog::info("{}非当前流转流程，不在执行 {}", tag, goods_bid);
    return std::nullopt;
  }
  return std::move(*row);
}

bool MarkRowChecked(const command::Context& ctx, int64_t goods_bid, platform::Fields fields, std::string_view tag) {
  Status updated =
      store::SetDraftRowFields(ctx.db, goods_bid, std::move(fields), static_cast<int64_t>(ctx.clock.Now()));
  if (!updated) spdlog::error("{}--入库失败-- {}: {}", tag, goods_bid, updated.error());
  return updated.ok();
}

// For callers that would do nothing different after a failed write; the error is already logged by
// then.
void MarkRow(const command::Context& ctx, int64_t goods_bid, platform::Fields fields, std::string_view tag) {
  (void)MarkRowChecked(ctx, goods_bid, std::move(fields), tag);
}

void QueueNextStep(const command::Context& ctx, const models::PublicProductBoxPayload& done, std::string_view msgtype) {
  // Only msgtype changes, so the next step works on the same row and shop as the finished one.
  models::PublicProductBoxPayload next = done;
  next.msgtype = std::string(msgtype);
  platform::queue::Client client(ctx.kv);
  auto queued = tasks::Enqueue(client, next, tasks::DraftStepOptions());
  if (!queued.ok())
    spdlog::error("[PublicProductDraft]插入队列出错{} {}: {}", static_cast<int>(queued.failed), done.goods_bid,
                  queued.error);
}

void Progress(const command::Context& ctx, std::string_view line) { sse::PushProgress(ctx.kv, line); }

namespace {

// The last page of a batch queues the next batch, unless it came back short: the box ends there,
// whatever count the ERP gave at the start.
void QueueNextPageBatch(const command::Context& ctx, const models::PublicProductBoxPayload& task,
                        const tools::DraftPageResult& page) {
  // Pages inside a batch stop here; otherwise each of them would queue the same following batch.
  if (!tasks::EndsDraftBatch(task.pageno) || task.pageno >= task.totalpage) return;
  // If page 10 closes a batch and lists fewer than kDraftPageSize drafts, page 11 is not queued
  // even when totalpage is 40.
  if (page.listed < static_cast<size_t>(tools::kDraftPageSize)) {
    spdlog::info("[pullonepagelist] 店铺{} 第{}页不满,不再读取后续页", task.shop_id, task.pageno);
    return;
  }
  platform::queue::Client client(ctx.kv);
  const tasks::QueuedCount count =
      tasks::EnqueueDraftPageBatch(client, task.shop_id, task.shop_type, task.pageno + 1, task.totalpage);
  // Pages that did get queued stay queued; a shortfall is only logged.
  if (count.queued != count.planned)
    spdlog::error("[pullonepagelist] 店铺{} 后续页加入队列: {}/{}", task.shop_id, count.queued, count.planned);
}

}  // namespace

void PullOnePage(const command::Context& ctx, const models::PublicProductBoxPayload& task) {
  const std::string shop = "[YUNUP]： 店铺：" + std::to_string(task.shop_id);
  const std::string pages = std::to_string(task.totalpage);
  const std::string page = std::to_string(task.pageno);
  Progress(ctx, shop + " 【读取草稿箱列表】--开始--总页码：" + pages + " 当前页码：" + page);
  auto owner = LoadDraftShop(ctx, task.shop_id, "[pullonepagelist]");
  if (!owner) {
    Progress(ctx, shop + " 【读取草稿箱列表】--读取失败--总页码：" + pages + "  当前页：" + page + " 店铺读取失败");
    return;
  }
  auto result =
      tools::PullGoodsList_OnePage_Draft(ctx, ctx.kv, task.shop_id, owner->cookie, task.shop_type, task.pageno);
  // Runs before the result is checked, so a page that was listed in full but failed afterwards
  // does not cut off the pages behind it.
  QueueNextPageBatch(ctx, task, result);
  if (!result.ok()) {
    spdlog::error("[pullonepagelist] 店铺{} 页{}: {}", task.shop_id, task.pageno, result.Message);
    Progress(ctx,
             shop + " 【读取草稿箱列表】--读取失败--总页码：" + pages + "  当前页：" + page + " " + result.Message);
    return;
  }
  Progress(ctx, shop + " 【读取草稿箱列表】--读取成功--总页码：" + pages + " 当前页码：" + page);
}

}  // namespace quvix::handlers::draft
