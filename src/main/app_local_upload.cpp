// The local-upload page: batch submission and the list of products not yet published.
#include <spdlog/spdlog.h>

#include "command/active_shop.h"
#include "main/app.h"
#include "main/method_args.h"
#include "store/batch_overview_store.h"
#include "store/batch_store.h"
#include "tools/batch_intake.h"
#include "tools/failed_tasks.h"
#include "tools/shop_accounts.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

// Passes on the status number the intake returned, where Succeeded or Failed would choose one.
json FromOutcome(int status, std::string message) { return Answer(status, std::move(message)); }

json PublicProduct(App& app, const MethodArgs& args) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  // Cancel flags still raised from earlier are lowered before the intake starts, so they do not
  // carry over into the new batch. This comes after the shop check, so a submission refused there
  // leaves them untouched.
  app.ctx.cancel.LowerAll();
  // use_replace_title and use_rand_lunbo also arrive from the page; the stored settings decide.
  tools::PublicProductArgs batch{ArgText(args, "quote_id"), ArgText(args, "excel_path"), ArgText(args, "image_path"),
                                 ArgText(args, "lunbo_order"), ArgText(args, "chima_order")};
  tools::IntakeOutcome outcome = tools::PublicProduct(app.ctx, shop.shop_id, batch);
  // The message is logged before the next line moves it out of the outcome; swapping the two would
  // log a moved-from string.
  if (outcome.status != 1) spdlog::warn("【PublicProduct】批量提交失败: {}", outcome.message);
  return FromOutcome(outcome.status, std::move(outcome.message));
}

json ProductOutJson(const models::Product& row) {
  return {{"id", row.id},
          {"shop_id", row.shop_id},
          {"quote_id", row.quote_id},
          {"group_id", row.group_id},
          {"newxinghao", row.newxinghao},
          {"status", row.status},
          {"create_time", row.create_time},
          {"update_time", row.update_time},
          {"fail_reason", row.fail_reason}};
}

// The same filter goes to the list and to the count, so the total describes the same set the page
// is cut from. Change both together.
json FetchListErrorOrderLocalup(App& app, const MethodArgs& args) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  const models::FailedListFilter filter{shop.shop_id, ArgInt(args, "order_position1"), ArgInt(args, "order_status1"),
                                        ArgText(args, "quote_id")};
  const Page page = ArgPage(args);
  auto rows = store::ListFailedProducts(app.ctx.db, filter, page.size, page.offset());
  if (!rows) return Failed("操作失败1");
  // An empty page returns before the count is run. This also covers an offset past the end: with
  // 25 matches and offset 40 the answer is the empty page, not a total of 25.
  if (rows->empty()) return EmptyPageAnswer();
  auto count = store::CountFailedProducts(app.ctx.db, filter);
  if (!count) return Failed("操作失败3");
  json data = json::array();
  for (const auto& row : *rows) data.push_back(ProductOutJson(row));
  return PagedAnswer("操作成功", std::move(data), page, *count);
}

// Exports go by the shop switched on in this process, not by a fresh lookup.
json Export(App& app, const std::vector<int64_t>& ids, std::string_view prefix) {
  // An id of 0 is read as no shop switched on.
  const int64_t shop_id = command::TheActiveShop().id();
  if (shop_id == 0) return Failed("必须开启一个店铺");
  // An empty id list is not refused here, because ExportFaildTask passes one on purpose. The two
  // exports differ only in the ids and the file prefix they hand over.
  auto file = tools::ExportProducts(app.ctx, shop_id, ids, prefix);
  if (!file) return Failed(file.error());
  json answer = Succeeded("操作成功");
  answer["file"] = *file;
  return answer;
}

json ExportErrorOrder(App& app, const MethodArgs& args) {
  return Export(app, ArgIdList(args, "ids"), tools::kSelectedExportPrefix);
}

json ExportFaildTask(App& app, const MethodArgs&) { return Export(app, {}, tools::kFailedExportPrefix); }

// On success the result holds the number of tasks sent, which is shown to the user: 3 sent tasks
// end the message with 3.
json PublicErrorDataLocalup(App& app, const MethodArgs& args) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  auto sent = tools::RepublishProducts(app.ctx, shop.shop_id, ArgIdList(args, "ids"));
  if (!sent) return Failed(sent.error());
  return Succeeded("操作成功,投递任务数量：" + std::to_string(*sent));
}

json DeleteListProductLocalup(App& app, const MethodArgs& args) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  // The deletion goes by the ids alone; the shop lookup above only decides whether it may run. The
  // store's error is kept for the log and the page gets a general message.
  if (Status deleted = tools::DeleteProducts(app.ctx, ArgIdList(args, "ids")); !deleted) {
    spdlog::error("【DeleteList_product_localup】删除失败: {}", deleted.error());
    return Failed("操作失败");
  }
  return Succeeded("操作成功");
}

// The active shop's id is passed on to name whose local rows to clear, so without an active shop
// nothing is called.
json ClearLocal(App& app, const MethodArgs&) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  tools::ClearLocalRows(app.ctx, shop.shop_id);
  return Succeeded("操作成功");
}

// What the page's confirmations name: the shop's local rows, and with `image_path` the models
// already submitted from that folder.
json LoadLocalOverview(App& app, const MethodArgs& args) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  // These counts cover the whole shop and are read whether or not a folder was given.
  auto rows = store::CountLocalRows(app.ctx.db, shop.shop_id);
  if (!rows) return Failed("读取数据失败: " + rows.error());
  json answer = Succeeded("读取成功");
  answer["products"] = rows->products;
  answer["unpublished"] = rows->unpublished;
  answer["photos"] = rows->photos;
  const std::string folder = ArgTrimmed(args, "image_path");
  // Without a folder the answer ends here and has no folder_pending or folder_published key, so
  // the page must not expect them. A path of spaces alone counts as no folder, since it is trimmed
  // first.
  if (folder.empty()) return answer;
  auto models = store::CountFolderModels(app.ctx.db, shop.shop_id, folder);
  // A failed folder count replaces the whole answer, so the shop counts already gathered are not
  // sent.
  if (!models) return Failed("读取数据失败: " + models.error());
  answer["folder_pending"] = models->pending;
  answer["folder_published"] = models->published;
  return answer;
}

}  // namespace

// As with the other screens, these strings are the callable names and must stay as the page spells
// them.
void RegisterLocalUploadMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry,
             {
                 {"PublicProduct", PublicProduct},
                 {"FetchList_error_order_localup", FetchListErrorOrderLocalup},
                 {"Export_error_order", ExportErrorOrder},
                 {"ExportFaildTask", ExportFaildTask},
                 {"Public_error_data_localup", PublicErrorDataLocalup},
                 {"DeleteList_product_localup", DeleteListProductLocalup},
                 {"ClearLocal", ClearLocal},
                 {"LoadLocalOverview", LoadLocalOverview},
             });
}

}  // namespace quvix::app
