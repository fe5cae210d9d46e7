// Creating, re-queueing and exporting AI title orders.
#include "tools/title_jobs.h"

#include <algorithm>
#include <cctype>

#include <spdlog/spdlog.h>

#include "command/settings_store.h"
#include "models/lifecycle.h"
#include "models/payloads.h"
#include "platform/queue/client.h"
#include "platform/xlsx_reader.h"
#include "platform/xlsx_writer.h"
#include "store/ai_order_store.h"
#include "tasks/enqueue.h"
#include "tasks/enqueue_options.h"
#include "tools/ai_channel.h"
#include "tools/failed_tasks.h"

namespace quvix::tools {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Carries the title type next to the id because QueueOrders picks the payload kind for each order
// separately, and a re-submitted selection may mix both types.
struct QueuedOrder {
  int64_t id = 0;
  int title_type = kTitleFromText;
};

// Queues each order in turn; the first failure stops the loop with its step's message, and the
// orders after it stay waiting without a task (re-submitting queues them).
Result<size_t> QueueOrders(const command::Context& ctx, const std::vector<QueuedOrder>& orders) {
  platform::queue::Client client(ctx.kv);
  size_t queued = 0;
  for (const QueuedOrder& order : orders) {
    const models::TxtTitlePayload payload{
        std::string(order.title_type == kTitleFromText ? models::kTitleFromText : models::kTitleFromImage), order.id};
    tasks::EnqueueOutcome outcome = tasks::Enqueue(client, payload, tasks::TitleJobOptions());
    if (!outcome.ok()) {
      spdlog::error("[DeliverTitleJob] 插入队列出错 订单{}: {}", order.id, outcome.error);
      return Fail("插入队列出错" + std::to_string(static_cast<int>(outcome.failed)));
    }
    ++queued;
  }
  // Reached only when no order failed, so the count equals the size of the list.
  return queued;
}

Status InsertJobRow(const command::Context& ctx, const TitleJobArgs& args, const std::string& guid) {
  return store::InsertAiJob(ctx.db, {guid, args.prompt, JobFolder(args.image_path)}, ctx.clock.Now());
}

// The job's channel number after the settings and the channel's platform check out.
Result<int64_t> JobChannel(const command::Context& ctx, int title_type) {
  auto ini = command::GetTitleIni(ctx);
  // The two messages separate a failed read of the settings record from other trouble with the
  // title settings.
  if (!ini) return Fail(command::IsRecordReadFailure(ini.failure()) ? "读取配置失败1" : "读取系统标题配置失败");
  // Text and picture titles have a channel setting each, and only the one this job will use is
  // checked.
  const int64_t channel_id = title_type == kTitleFromText ? ini->channel_id_txt : ini->channel_id_img;
  if (Status ready = CheckChannelReady(ctx, channel_id, "[DeliverTitleJob] "); !ready) return Fail(ready.error());
  return channel_id;
}

Result<std::vector<QueuedOrder>> InsertOrders(const command::Context& ctx, const TitleJobArgs& args,
                                              const std::string& guid, int64_t channel_id,
                                              const std::vector<TitleItem>& items) {
  std::vector<models::TitleOrder> rows;
  // Each order gets the job's guid, which ties it to the row InsertJobRow wrote, along with the
  // job's ratio and channel. Sheet items arrive with an empty image name and photo items with an
  // empty source title.
  for (const TitleItem& item : items) {
    models::TitleOrder order;
    order.title_type = args.title_type;
    order.source_title = item.title_cn;
    order.channel_id = channel_id;
    order.guid = guid;
    order.ratio = args.ratio;
    order.image_name = item.image_name;
    order.model_number = item.model_number;
    rows.push_back(std::move(order));
  }
  auto ids = store::InsertTitleOrders(ctx.db, rows, ctx.clock.Now());
  if (!ids) return Fail("入库失败" + ids.error());
  std::vector<QueuedOrder> orders;
  // The store returns only ids; the title type is added again from the arguments, as it is the
  // same for the whole job.
  for (int64_t id : *ids) orders.push_back({id, args.title_type});
  return orders;
}

}  // namespace

// Brings Windows paths to forward slashes and closes them with one, so "C:\pics" becomes
// "C:/pics/".
std::string JobFolder(const std::string& image_path) {
  std::string folder = image_path;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder + "/";
}

Result<std::vector<TitleItem>> CollectPhotoItems(const fs::path& folder) {
  std::vector<TitleItem> items;
  std::error_code ec;
  // Reads the top level only; photos in sub-folders are not collected, unlike in
  // GetOneFolderImages.
  fs::directory_iterator it(folder, ec);
  if (ec) return Fail("读取图片目录失败1");
  for (const fs::directory_entry& entry : it) {
    // Links are passed over: only the seller's own files in the folder are sent to a model.
    if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    const std::string lower = Lower(extension);
    if (lower != ".jpg" && lower != ".jpeg" && lower != ".png") continue;
    // The extension is cut from the model number only when it is already lower case: "A1.jpg"
    // gives "A1", while "A1.JPG" is accepted but keeps its full name as the model.
    const std::string model = extension == lower ? name.substr(0, name.size() - extension.size()) : name;
    items.push_back({model, "", name});
  }
  // Directory order is unspecified, so sorting makes the order of the created rows repeatable.
  // Names compare as text, which puts "10.jpg" before "2.jpg".
  std::sort(items.begin(), items.end(),
            [](const TitleItem& a, const TitleItem& b) { return a.image_name < b.image_name; });
  if (items.empty()) return Fail("请检查图片格式必须为jpg  png  jpeg");
  return items;
}

Result<std::vector<TitleItem>> CollectSheetItems(const fs::path& workbook) {
  auto reader = platform::XlsxReader::Open(workbook);
  if (!reader) return Fail("打开路径失败");
  auto rows = reader->ReadFirstSheet();
  if (!rows) return Fail("处理excel失败");
  std::vector<TitleItem> items;
  for (size_t i = 0; i < rows->size(); ++i) {
    const auto& row = (*rows)[i];
    if (row.empty()) continue;
    // One incomplete row rejects the whole sheet, so a job is never built from part of it. Rows
    // without cells were skipped above, and cells after the second are ignored. The first row is
    // data like the rest; a heading there would become an item.
    if (row.size() < 2 || row[0].empty() || row[1].empty())
      return Fail("excel 里有型号或标题为空,错误行数：" + std::to_string(i));
    items.push_back({row[0], row[1], ""});
  }
  if (items.empty()) return Fail("excel文件 内容为空");
  return items;
}

// Runs from cheap checks to lasting effects: path, job row, channel, items, orders, then the
// queue. Nothing is rolled back here on failure: a bad channel or sheet leaves the job row behind,
// and a queue error leaves stored orders that ResubmitTitleOrders can pick up.
TitleOutcome DeliverTitleJob(const command::Context& ctx, const TitleJobArgs& args) {
  const bool from_text = args.title_type == kTitleFromText;
  std::error_code ec;
  // With the error code passed in, a path that cannot be examined is reported as missing instead
  // of throwing.
  if (from_text && !fs::exists(args.excel_path, ec)) return {-1, "标题路径不存在" + args.excel_path};
  if (!from_text && !fs::exists(args.image_path, ec)) return {-1, "图片路径不存在" + args.image_path};
  const std::string guid = command::GenerateRandomString(20);
  if (Status job = InsertJobRow(ctx, args, guid); !job) {
    spdlog::error("[DeliverTitleJob] 任务行写入失败: {}", job.error());
    return {-1, "guid 插入失败"};
  }
  auto channel_id = JobChannel(ctx, args.title_type);
  if (!channel_id) return {-1, channel_id.error()};
  // Files are read only after the channel has passed its check, and both collectors fail on an
  // empty result, so InsertOrders gets at least one item.
  auto items = from_text ? CollectSheetItems(args.excel_path) : CollectPhotoItems(args.image_path);
  if (!items) return {-1, items.error()};
  auto orders = InsertOrders(ctx, args, guid, *channel_id, *items);
  if (!orders) return {-1, orders.error()};
  // A new job is the seller's go-ahead again after an earlier cancel.
  ctx.cancel.Lower(command::WorkKind::Titles);
  // Queueing comes after the cancel is lowered, so that a task starting at once does not meet the
  // earlier cancel.
  if (auto queued = QueueOrders(ctx, *orders); !queued) return {-1, queued.error()};
  return {1, "任务提交成功"};
}

TitleOutcome ResubmitTitleOrders(const command::Context& ctx, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {-1, "当前选择的列表里没有有效的任务数据"};
  // Waiting, failed and interrupted orders; a running one keeps its claim, a done one its title.
  auto chosen = store::RerunnableOrders(ctx.db, models::AiOrderKind::Title, ids);
  if (!chosen) return {-1, "任务提交失败1"};
  // Ids were given, but none of them is in a state that may run again; the seller sees the same
  // message as for an empty selection.
  if (chosen->empty()) return {-1, "当前选择的列表里没有有效的任务数据"};
  std::vector<QueuedOrder> orders;
  std::vector<int64_t> chosen_ids;
  for (const store::RerunOrder& order : *chosen) {
    orders.push_back({order.id, order.title_type});
    chosen_ids.push_back(order.id);
  }
  // Only the ids the store picked are reset, not the caller's full list, which would also touch
  // running and finished orders. The reset precedes queueing, so if that fails the orders are left
  // waiting and can be submitted again.
  if (!store::ResetToWaiting(ctx.db, models::AiOrderKind::Title, chosen_ids, ctx.clock.Now()))
    return {-1, "任务提交失败2"};
  ctx.cancel.Lower(command::WorkKind::Titles);
  auto queued = QueueOrders(ctx, orders);
  if (!queued) return {-1, queued.error()};
  // The number covers the orders actually queued: five ids of which two are running report 3.
  return {1, "任务重新提交成功，本次数量" + std::to_string(*queued)};
}

TitleOutcome ExportTitleOrders(const command::Context& ctx, const std::vector<int64_t>& ids, const fs::path& folder) {
  auto rows = store::AiOrdersForExport(ctx.db, models::AiOrderKind::Title, ids);
  if (!rows) {
    spdlog::error("[Export_title_order] 导出数据失败: {}", rows.error());
    return {-1, "导出数据失败1"};
  }
  // The name is built from the clock in the context, not the system time directly.
  const fs::path file = folder / ExportFileName("title_", ctx.clock.Now());
  platform::XlsxWriter writer(file);
  for (const models::AiOrderExportLine& line : *rows) writer.AddRow(models::ExportCells(line));
  if (Status saved = writer.Save(); !saved) return {-1, "保存文件失败" + saved.error()};
  // The third value is the path of the saved workbook; the failure returns leave it out.
  return {1, "操作成功", file.string()};
}

}  // namespace quvix::tools
