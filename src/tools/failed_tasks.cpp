// The local-upload tasks not yet published: list filters, title exports, publishing again, deleting
// and clearing.
#include "tools/failed_tasks.h"

#include <filesystem>
#include <map>
#include <set>

#include <spdlog/spdlog.h>

#include "command/clock.h"
#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "models/local_upload.h"
#include "models/payloads.h"
#include "platform/queue/client.h"
#include "platform/xlsx_writer.h"
#include "tasks/enqueue.h"
#include "tasks/enqueue_options.h"
#include "store/product_store.h"
#include "tools/batch_intake.h"
#include "tools/upload_payloads.h"

namespace quvix::tools {

namespace {

std::string StatusIn(const std::vector<int>& states, platform::Params& params) {
  std::string marks;
  for (int state : states) {
    marks += marks.empty() ? "?" : ",?";
    params.emplace_back(int64_t{state});
  }
  return "status IN (" + marks + ")";
}

Result<platform::Rows> ExportRows(const command::Context& ctx, int64_t shop_id, const std::vector<int64_t>& ids) {
  platform::Params params;
  std::string where;
  if (ids.empty()) {
    params.emplace_back(shop_id);
    where = "shop_id = ? AND " + StatusIn(models::UnpublishedStatuses(false), params);
  } else {
    where = "id IN (" + platform::IdMarks(ids, params) + ")";
  }
  return ctx.db.Query("SELECT id, newxinghao, goods_title, english_title, create_time, fail_reason FROM fa_producttask WHERE " +
                          where + " ORDER BY id ASC",
                      params);
}

// Rows come in ascending id, so the last one seen per model number is its newest.
std::vector<const platform::Row*> NewestPerModel(const platform::Rows& rows) {
  std::map<std::string, const platform::Row*> newest;
  for (const auto& row : rows) newest[row.Text("newxinghao")] = &row;
  std::vector<const platform::Row*> kept;
  for (const auto& [model, row] : newest) kept.push_back(row);
  std::sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->Int("id") < b->Int("id"); });
  return kept;
}

// Unpublished tasks go back to waiting in their own mode, each only if it is still where it was
// read (a post may have claimed it meanwhile); answers the ids that were reset.
Result<std::set<int64_t>> ResetStatuses(const command::Context& ctx, const platform::Rows& tasks,
                                        models::RepublishChoice choice) {
  std::set<int64_t> reset;
  for (const auto& task : tasks) {
    const std::optional<int> target = models::RepublishStatus(task.Int("status"), choice);
    if (!target) continue;
    const models::ProductMove move{static_cast<int>(task.Int("status")), *target};
    auto moved = store::MoveProduct(ctx.db, task.Int("id"), move);
    if (!moved) return Fail("数据库更新失败失败" + moved.error());
    if (*moved) reset.insert(task.Int("id"));
  }
  return reset;
}

struct Replanner {
  Replanner(const command::Context& context, int speed) : ctx(context), publish_speed(speed), client(context.kv) {}

  const command::Context& ctx;
  int publish_speed;
  // A re-publish is a batch of its own, keyed by the day it is sent.
  std::string date = command::LocalDateKey(ctx.clock.Now());
  platform::queue::Client client;
  std::set<std::string> token_hashes;

  // Every photo of the task's group gets a fresh token and an upload at the task's delay.
  Status EnqueueGroup(const platform::Row& task, const platform::Rows& images, int position) {
    const auto options = tasks::UploadResubmitOptions(publish_speed, position);
    for (const auto& row : images) {
      const models::ImageTask image = models::ImageTaskFromRow(row);
      models::UploadImgPayload payload = RepublishUpload(image, task.Int("group_id"), position, date);
      const std::string hash = command::ImgUploadUuidHash(date, image.shop_id);
      token_hashes.insert(hash);
      if (Status s = ctx.kv.HSet(hash, std::to_string(image.id), payload.guid); !s) {
        spdlog::error("【Public_error_data_localup】写入上传令牌失败: {}", s.error());
        return Fail("插入队列出错1");
      }
      tasks::EnqueueOutcome outcome = tasks::Enqueue(client, payload, options);
      if (!outcome.ok()) {
        spdlog::error("【Public_error_data_localup】插入队列出错: {}", outcome.error);
        return Fail("插入队列出错" + std::to_string(static_cast<int>(outcome.failed)));
      }
    }
    return {};
  }

  void ExpireTokens() {
    for (const std::string& hash : token_hashes)
      if (auto expired = ctx.kv.Expire(hash, command::kDayKeyLifetime); !expired)
        spdlog::warn("【Public_error_data_localup】设置令牌过期时间失败: {}", expired.error());
  }
};

}  // namespace

SqlFilter FailedListFilter(int64_t shop_id, int64_t position, int64_t state, const std::string& quote_id) {
  SqlFilter filter{"shop_id = ?", {shop_id}};
  const auto exact = [&](int64_t status) {
    filter.where += " AND status = ?";
    filter.params.emplace_back(status);
  };
  // The page filters by status + 1 (draft tab: status − 9).
  if (position == 1 && state > 0)
    exact(state - 1);
  else if (position == 2 && state > 0)
    exact(state + 9);
  else if (position == 1 || position == 2)
    filter.where += " AND " + StatusIn(models::UnpublishedStatuses(position == 2), filter.params);
  else {
    std::vector<int> both = models::UnpublishedStatuses(false);
    for (int status : models::UnpublishedStatuses(true)) both.push_back(status);
    filter.where += " AND " + StatusIn(both, filter.params);
  }
  if (!quote_id.empty()) {
    filter.where += " AND quote_id = ?";
    filter.params.emplace_back(quote_id);
  }
  return filter;
}

std::string ExportFileName(std::string_view prefix, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  return std::string(prefix) + stamp + ".xlsx";
}

MethodOutcome ExportProducts(const command::Context& ctx, int64_t shop_id, const std::vector<int64_t>& ids,
                             std::string_view prefix) {
  auto rows = ExportRows(ctx, shop_id, ids);
  if (!rows) {
    spdlog::error("【Export_error_order】导出数据失败: {}", rows.error());
    return {-1, "导出数据失败1"};
  }
  const std::vector<const platform::Row*> kept = NewestPerModel(*rows);
  if (kept.empty()) return {-1, "没有要导出的数据"};
  const std::filesystem::path file = std::filesystem::current_path() / ExportFileName(prefix);
  platform::XlsxWriter writer(file);
  for (const platform::Row* row : kept) {
    std::vector<std::string> cells = {row->Text("newxinghao"), row->Text("goods_title"), row->Text("english_title"),
                                      command::LocalDateTime(row->Int("create_time"))};
    // The refusal's reason follows in E; a row never refused keeps the four columns of a title sheet.
    if (std::string reason = row->Text("fail_reason"); !reason.empty()) cells.push_back(std::move(reason));
    writer.AddRow(cells);
  }
  if (Status saved = writer.Save(); !saved) return {-1, "保存文件失败" + saved.error()};
  return {1, "操作成功", file.string()};
}

MethodOutcome RepublishProducts(const command::Context& ctx, int64_t shop_id, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {-1, "操作有误：没有要操作的商品"};
  platform::Params params;
  auto tasks = ctx.db.Query(
      "SELECT id, shop_id, group_id, status FROM fa_producttask WHERE id IN (" + platform::IdMarks(ids, params) + ") ORDER BY id ASC",
      params);
  if (!tasks || tasks->empty()) return {-1, "操作有误：没有要操作的商品"};
  // A row of unknown outcome goes out again only when the seller picked it alone.
  const auto choice = ids.size() == 1 ? models::RepublishChoice::ChosenAlone : models::RepublishChoice::Bulk;
  auto reset = ResetStatuses(ctx, *tasks, choice);
  if (!reset) return {-1, reset.error()};
  if (reset->empty()) return {-1, "当前选择的数据列表里 没有有效任务,请手动刷新当前页面"};
  auto settings = command::LoadShopSettings(ctx, shop_id);
  if (!settings) return {-1, settings.error()};
  Replanner replanner(ctx, static_cast<int>(settings->publish_speed));
  int replanned = 0;
  bool last_lookup_failed = false;
  for (size_t i = 0; i < tasks->size(); ++i) {
    const platform::Row& task = (*tasks)[i];
    if (!reset->contains(task.Int("id"))) continue;
    const std::string group = std::to_string(task.Int("group_id"));
    if (Status s = ctx.kv.HSet(command::UploadGoodsHash(replanner.date, task.Int("shop_id")), group, "0"); !s)
      spdlog::warn("【Public_error_data_localup】重置上传计数失败: {}", s.error());
    // A verdict noted for an earlier post of this row is no longer its own.
    if (auto cleared = ctx.kv.Del(command::PublishSending(task.Int("id"))); !cleared)
      spdlog::warn("【Public_error_data_localup】清除发布标记失败: {}", cleared.error());
    auto images = ctx.db.Query("SELECT * FROM fa_imagetask WHERE group_id = ? ORDER BY id ASC", {task.Int("group_id")});
    last_lookup_failed = !images;
    if (!images) {
      spdlog::error("【Public_error_data_localup】读取图片任务失败: {}", images.error());
      continue;
    }
    if (Status s = replanner.EnqueueGroup(task, *images, static_cast<int>(i)); !s) return {-1, s.error()};
    ++replanned;
  }
  replanner.ExpireTokens();
  if (last_lookup_failed) return {-1, " 操作出错"};
  return {1, "操作成功,投递任务数量：" + std::to_string(replanned)};
}

Status DeleteProducts(const command::Context& ctx, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  platform::Params params;
  auto deleted = ctx.db.Exec("DELETE FROM fa_producttask WHERE id IN (" + platform::IdMarks(ids, params) + ")", params);
  if (!deleted) return deleted.failure();
  return {};
}

void ClearLocalRows(const command::Context& ctx, int64_t shop_id) {
  for (const char* table : {"fa_imagegroup", "fa_imagetask", "fa_producttask"})
    if (auto deleted = ctx.db.Exec(std::string("DELETE FROM ") + table + " WHERE shop_id = ?", {shop_id}); !deleted)
      spdlog::warn("【ClearLocal】删除 {} 失败: {}", table, deleted.error());
}

}  // namespace quvix::tools
