// The local-upload tasks not yet published: title exports, publishing again, deleting
// and clearing.
#include "tools/failed_tasks.h"

#include <algorithm>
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
#include "store/batch_store.h"
#include "store/photo_store.h"
#include "store/product_store.h"
#include "tasks/enqueue.h"
#include "tasks/enqueue_options.h"
#include "tools/batch_intake.h"
#include "tools/upload_payloads.h"

namespace quvix::tools {

namespace {

// Rows come in ascending id, so the last one seen per model number is its newest.
std::vector<const models::Product*> NewestPerModel(const std::vector<models::Product>& rows) {
  std::map<std::string, const models::Product*> newest;
  for (const auto& row : rows) newest[row.newxinghao] = &row;
  std::vector<const models::Product*> kept;
  for (const auto& [model, row] : newest) kept.push_back(row);
  std::sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
  return kept;
}

// Unpublished tasks go back to waiting in their own mode, each only if it is still where it was
// read (a post may have claimed it meanwhile); answers the ids that were reset.
Result<std::set<int64_t>> ResetStatuses(const command::Context& ctx, const std::vector<models::Product>& tasks,
                                        models::RepublishChoice choice) {
  std::set<int64_t> reset;
  for (const auto& task : tasks) {
    const std::optional<int> target = models::RepublishStatus(task.status, choice);
    if (!target) continue;
    const models::ProductMove move{task.status, *target};
    auto moved = store::MoveProduct(ctx.db, task.id, move);
    if (!moved) return Prefixed("数据库更新失败失败", moved.failure());
    if (*moved) reset.insert(task.id);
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
  Status EnqueueGroup(const models::Product& task, const std::vector<models::ImageTask>& images, int position) {
    const auto options = tasks::UploadResubmitOptions(publish_speed, position);
    for (const models::ImageTask& image : images) {
      models::UploadImgPayload payload = RepublishUpload(image, task.group_id, position, date);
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

std::string ExportFileName(std::string_view prefix, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  return std::string(prefix) + stamp + ".xlsx";
}

Result<std::string> ExportProducts(const command::Context& ctx, int64_t shop_id, const std::vector<int64_t>& ids,
                                   std::string_view prefix) {
  auto rows = store::ProductsForExport(ctx.db, shop_id, ids);
  if (!rows) {
    spdlog::error("【Export_error_order】导出数据失败: {}", rows.error());
    return Fail(rows.kind(), "导出数据失败1");
  }
  const std::vector<const models::Product*> kept = NewestPerModel(*rows);
  if (kept.empty()) return Fail(ErrorKind::NotFound, "没有要导出的数据");
  const std::filesystem::path file = std::filesystem::current_path() / ExportFileName(prefix);
  platform::XlsxWriter writer(file);
  for (const models::Product* row : kept) {
    std::vector<std::string> cells = {row->newxinghao, row->goods_title, row->english_title,
                                      command::LocalDateTime(row->create_time)};
    // The refusal's reason follows in E; a row never refused keeps the four columns of a title sheet.
    if (!row->fail_reason.empty()) cells.push_back(row->fail_reason);
    writer.AddRow(cells);
  }
  if (Status saved = writer.Save(); !saved) return Prefixed("保存文件失败", saved.failure());
  return file.string();
}

Result<int> RepublishProducts(const command::Context& ctx, int64_t shop_id, const std::vector<int64_t>& ids) {
  const Error nothing = Fail(ErrorKind::InvalidInput, "操作有误：没有要操作的商品");
  if (ids.empty()) return nothing;
  auto tasks = store::ProductsByIds(ctx.db, ids);
  if (!tasks || tasks->empty()) return nothing;
  // A row of unknown outcome goes out again only when the seller picked it alone.
  const auto choice = ids.size() == 1 ? models::RepublishChoice::ChosenAlone : models::RepublishChoice::Bulk;
  auto reset = ResetStatuses(ctx, *tasks, choice);
  if (!reset) return reset.failure();
  if (reset->empty()) return Fail(ErrorKind::NotFound, "当前选择的数据列表里 没有有效任务,请手动刷新当前页面");
  auto settings = command::LoadShopSettings(ctx, shop_id);
  if (!settings) return settings.failure();
  Replanner replanner(ctx, static_cast<int>(settings->publish_speed));
  int replanned = 0;
  bool last_lookup_failed = false;
  for (size_t i = 0; i < tasks->size(); ++i) {
    const models::Product& task = (*tasks)[i];
    if (!reset->contains(task.id)) continue;
    const std::string group = std::to_string(task.group_id);
    if (Status s = ctx.kv.HSet(command::UploadGoodsHash(replanner.date, task.shop_id), group, "0"); !s)
      spdlog::warn("【Public_error_data_localup】重置上传计数失败: {}", s.error());
    // A verdict noted for an earlier post of this row is no longer its own.
    if (auto cleared = ctx.kv.Del(command::PublishSending(task.id)); !cleared)
      spdlog::warn("【Public_error_data_localup】清除发布标记失败: {}", cleared.error());
    auto images = store::PhotosOfGroup(ctx.db, task.group_id);
    last_lookup_failed = !images;
    if (!images) {
      spdlog::error("【Public_error_data_localup】读取图片任务失败: {}", images.error());
      continue;
    }
    if (Status s = replanner.EnqueueGroup(task, *images, static_cast<int>(i)); !s) return s.failure();
    ++replanned;
  }
  replanner.ExpireTokens();
  if (last_lookup_failed) return Fail(ErrorKind::Transient, " 操作出错");
  return replanned;
}

Status DeleteProducts(const command::Context& ctx, const std::vector<int64_t>& ids) {
  return store::DeleteProducts(ctx.db, ids);
}

void ClearLocalRows(const command::Context& ctx, int64_t shop_id) {
  if (Status cleared = store::ClearShopBatches(ctx.db, shop_id); !cleared)
    spdlog::warn("【ClearLocal】删除本地任务失败: {}", cleared.error());
}

}  // namespace quvix::tools
