// The draft-box page: counting and pulling the ERP draft box, the goods list, deleting goods and
// waiting tasks, and sending chosen goods on through the draft worker's steps.
#include <spdlog/spdlog.h>

#include "command/redis_keys.h"
#include "main/app.h"
#include "main/method_args.h"
#include "models/lifecycle.h"
#include "platform/queue/client.h"
#include "service/queue_statistics.h"
#include "sse/broadcaster.h"
#include "store/draft_row_store.h"
#include "store/shop_store.h"
#include "tasks/enqueue.h"
#include "tasks/enqueue_options.h"
#include "tasks/task_types.h"
#include "tools/draft_list.h"
#include "tools/queue_control.h"
#include "tools/shop_accounts.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

struct ShopRow {
  int64_t shop_id = 0;
  int shop_type = 0;
  std::string cookie;
  int64_t total_num = 0;
};

// The shop named by shop_id, with its cookie opened; the answer to send when it cannot be used.
Result<ShopRow> NamedShop(App& app, const MethodArgs& args, const char* query_error) {
  const int64_t shop_id = ArgInt(args, "shop_id");
  if (shop_id == 0) return Fail("店铺ID不能为空");
  auto shop = store::OpenShop(app.ctx.db, app.ctx.secrets, shop_id);
  if (!shop && shop.kind() != ErrorKind::InvalidInput) {
    spdlog::error("【PullGoodsNum_draft】{}: {}", query_error, shop.error());
    return Fail(query_error);
  }
  if (shop && !shop->has_value()) return Fail("请启用要操作的店铺");
  if (!shop || (*shop)->cookie.empty()) return Fail("没有cookie信息");
  return ShopRow{shop_id, (*shop)->shop_type, std::move((*shop)->cookie), (*shop)->total_num};
}

json PullGoodsNumDraft(App& app, const MethodArgs& args) {
  auto shop = NamedShop(app, args, "查询出错");
  if (!shop) return Failed(shop.error());
  tools::DraftCount count = tools::PullDraftGoodsnum(app.ctx, shop->shop_id, shop->cookie, shop->shop_type);
  if (count.ok != 1) {
    spdlog::error("【PullGoodsNum_draft】店铺{}: {}", shop->shop_id, count.text);
    return Failed(count.reached ? "获取分类列表出错" : count.text);
  }
  if (!store::SetDraftTotal(app.ctx.db, shop->shop_id, count.total, int64_t{app.ctx.clock.Now()}))
    return Failed("操作失败");
  return Succeeded("操作成功");
}

// How many of the tasks were queued; the answer says so when not all were.
json Queued(size_t queued, size_t planned, const char* success) {
  if (queued == planned) return Succeeded(success);
  return Failed("部分任务加入队列失败: 已加入" + std::to_string(queued) + "个,共" + std::to_string(planned) + "个");
}

json PullGoodsListDraft(App& app, const MethodArgs& args) {
  auto shop = NamedShop(app, args, "查询出错1");
  if (!shop) return Failed(shop.error());
  if (shop->total_num == 0) return Failed("商品数量为0,无法读取");
  app.ctx.cancel.Lower(command::WorkKind::Drafts);
  platform::queue::Client client(app.ctx.kv);
  // The first batch of pages; the last page of each batch queues the next while pages come back full.
  const tasks::QueuedCount count =
      tasks::EnqueueDraftPageBatch(client, shop->shop_id, shop->shop_type, 1, tasks::DraftPageCount(shop->total_num));
  return Queued(count.queued, count.planned, "操作成功,请手动刷新界面");
}

json GoodsOut(const models::DraftGoods& g) {
  return {{"id", g.id},
          {"shop_id", g.shop_id},
          {"goods_id", g.goods_id},
          {"goods_title", g.goods_title},
          {"sizemb_id", g.sizemb_id},
          {"productmb_id", g.productmb_id},
          {"quotemb_id", g.quotemb_id},
          {"status", g.status},
          {"step_status", g.step_status},
          {"is_pullok", g.is_pullok},
          {"create_time", g.create_time},
          {"update_time", g.update_time}};
}

void SendDraftCounters(App& app, int64_t shop_id) {
  if (Status pushed = service::PushDraftBoxCounters(app.ctx, shop_id); !pushed)
    spdlog::warn("【FetchList_order_draft】计数发送失败: {}", pushed.error());
}

json FetchListOrderDraft(App& app, const MethodArgs& args) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  const models::DraftListFilter filter{shop.shop_id, ArgInt(args, "hd_order_status1"), ArgInt(args, "hd_order_status2"),
                                       ArgInt(args, "orderSearch")};
  const Page page = ArgPage(args);
  auto rows = store::ListDraftGoods(app.ctx.db, filter, page.size, page.offset());
  if (!rows) return Failed("操作失败1");
  if (rows->empty()) return EmptyPageAnswer();
  auto count = store::CountDraftGoods(app.ctx.db, filter);
  if (!count) return Failed("操作失败3");
  SendDraftCounters(app, shop.shop_id);
  json data = json::array();
  for (const auto& row : *rows) data.push_back(GoodsOut(row));
  json answer = PagedAnswer("操作成功", std::move(data), page, *count);
  answer["show_shop_id"] = shop.shop_id;
  answer["show_shop_name"] = shop.shop_name;
  return answer;
}

// Selected rows only; the whole box goes only with all=1, and then it may be pulled again.
json DeleteListProductDraft(App& app, const MethodArgs& args) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  const std::vector<int64_t> ids = ArgIdList(args, "ids");
  const bool all = ArgInt(args, "all") == 1;
  if (ids.empty() && !all) return Failed("请选择要删除的数据");
  if (!store::DeleteDraftGoods(app.ctx.db, shop.shop_id, all ? std::vector<int64_t>{} : ids)) return Failed("操作失败");
  if (all)
    if (auto dropped = app.ctx.kv.Del(command::GoodsIdSet(shop.shop_id)); !dropped)
      spdlog::error("【DeleteList_product_draft】GOODS_ID_SET 删除失败: {}", dropped.error());
  return Succeeded("操作成功");
}

json DeleteRedisTaskProductDraft(App& app, const MethodArgs&) {
  // A queue nothing was ever put into has nothing to drop.
  Status cleared = tools::ClearQueue(app.ctx.kv, tasks::kTypePublicProductDraft);
  if (!cleared && cleared.kind() != ErrorKind::NotFound) {
    spdlog::error("【DeleteRedisTask_product_draft】{}", cleared.error());
    return Failed("任务取消失败");
  }
  return Succeeded("所有任务取消成功");
}

// How a manual action picks rows and what it writes and queues for each.
struct ManualStep {
  const char* tag;
  int lowest_step, highest_step;  // the rows it picks
  const char* update_column;
  int64_t update_value;
  platform::queue::EnqueueOptions (*options)();
};

std::string_view StepTask(int64_t step_status) {
  switch (step_status) {
    case 1: return models::kStepPullGoodsInfoDraft;
    case 2: return models::kStepApplyMobanDraft;
    case 3: return models::kStepPublicDraft;
    default: return {};
  }
}

// Whether a start of the publish step may queue this row. A bulk start never re-sends a row whose
// post is running or whose outcome is unknown; the seller's choice of the row alone does, after
// checking the ERP (a sending row only when its post is no longer running).
bool MayQueuePost(App& app, const models::DraftGoods& row, models::RepublishChoice choice) {
  const int64_t status = row.status;
  if (models::DraftRowMayRequeue(status, choice)) return true;
  if (status != models::kDraftRowSending || choice != models::RepublishChoice::ChosenAlone) return false;
  auto note = app.ctx.kv.Get(command::DraftSending(row.id));
  return note && !*note;
}

// The rows' status before they are queued for their post: an unknown or abandoned row goes back to
// queued, conditionally, so a post that claimed it meanwhile keeps it.
bool ReadyForPost(App& app, const models::DraftGoods& row, int64_t set_to) {
  const int64_t status = row.status;
  const int to = set_to > 0
                     ? static_cast<int>(set_to)
                     : (models::DraftRowMayRequeue(status, models::RepublishChoice::Bulk) ? static_cast<int>(status)
                                                                                          : models::kDraftRowQueued);
  if (to == status) return true;
  auto moved = store::MoveDraftRow(app.ctx.db, row.id, {static_cast<int>(status)}, to);
  return moved && *moved;
}

json RunManual(App& app, const MethodArgs& args, const ManualStep& step, std::string_view fixed_task) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed("shop_id 为空操作出错");
  const std::vector<int64_t> ids = ArgIdList(args, "ids");
  auto rows = store::DraftRowsChosen(app.ctx.db, {shop.shop_id, ids, step.lowest_step, step.highest_step});
  if (!rows) {
    spdlog::error("{} 操作出错: {}", step.tag, rows.error());
    return Failed(" 操作出错");
  }
  if (rows->empty()) return Failed("shop_id 为空操作出错");
  const auto choice = ids.size() == 1 ? models::RepublishChoice::ChosenAlone : models::RepublishChoice::Bulk;
  app.ctx.cancel.Lower(command::WorkKind::Drafts);
  platform::queue::Client client(app.ctx.kv);
  size_t planned = 0, queued = 0;
  for (const auto& row : *rows) {
    const std::string_view task = fixed_task.empty() ? StepTask(row.step_status) : fixed_task;
    if (task.empty()) continue;  // untouched goods: templates first
    const bool post = task == models::kStepPublicDraft;
    if (post && !MayQueuePost(app, row, choice)) continue;
    ++planned;
    if (post) {
      if (!ReadyForPost(app, row, step.update_column ? step.update_value : 0)) continue;
    } else if (step.update_column) {
      if (!store::SetDraftRowFields(app.ctx.db, row.id, {{step.update_column, step.update_value}},
                                    int64_t{app.ctx.clock.Now()}))
        return Failed("查询出错");
    }
    models::PublicProductBoxPayload payload{
        std::string(task), shop.shop_id, row.goods_id, row.id, shop.shop_type, 0, 0};
    auto outcome = tasks::Enqueue(client, payload, step.options());
    if (outcome.ok()) ++queued;
    else spdlog::error("{}插入队列出错{} {}: {}", step.tag, static_cast<int>(outcome.failed), row.id, outcome.error);
  }
  return Queued(queued, planned, "操作成功");
}

json HandlePullGoodsInfoDraft(App& app, const MethodArgs& args) {
  static const ManualStep step{"【HandlePullGoodsInfo_draft】", 0, 3, nullptr, 0, tasks::DraftStepOptions};
  return RunManual(app, args, step, {});
}

json HandleApplyMobanDraft(App& app, const MethodArgs& args) {
  static const ManualStep step{"【HandleApplyMoban_draft】", 2, 2, "is_pullok", 10, tasks::DraftManualOptions};
  return RunManual(app, args, step, models::kStepApplyMobanDraft);
}

json HandlePublicOrderDraft(App& app, const MethodArgs& args) {
  static const ManualStep step{"【HandlePublicOrder_draft】", 3, 3, "status", 3, tasks::DraftManualOptions};
  return RunManual(app, args, step, models::kStepPublicDraft);
}

}  // namespace

void RegisterDraftBoxMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry,
             {
                 {"PullGoodsNum_draft", PullGoodsNumDraft},
                 {"PullGoodsList_draft", PullGoodsListDraft},
                 {"FetchList_order_draft", FetchListOrderDraft},
                 {"DeleteList_product_draft", DeleteListProductDraft},
                 {"DeleteRedisTask_product_draft", DeleteRedisTaskProductDraft},
                 {"HandlePullGoodsInfo_draft", HandlePullGoodsInfoDraft},
                 {"HandleApplyMoban_draft", HandleApplyMobanDraft},
                 {"HandlePublicOrder_draft", HandlePublicOrderDraft},
             });
}

}  // namespace quvix::app
