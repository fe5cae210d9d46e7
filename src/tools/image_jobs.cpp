// AI image jobs: validation, pairing of photos with sheet rows, the orders and their tasks, the
// export, and the image channel setting.
#include "tools/image_jobs.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <spdlog/spdlog.h>

#include "command/settings_store.h"
#include "models/lifecycle.h"
#include "models/payloads.h"
#include "platform/queue/client.h"
#include "platform/xlsx_writer.h"
#include "store/ai_catalogue_store.h"
#include "store/ai_order_store.h"
#include "tasks/enqueue.h"
#include "tasks/enqueue_options.h"
#include "tools/ai_channel.h"
#include "tools/failed_tasks.h"

namespace quvix::tools {

namespace {

namespace fs = std::filesystem;

// Bytes, not characters: ten Chinese characters in UTF-8 take 30 bytes and fit, eleven take 33 and
// do not.
constexpr size_t kMaxModelBytes = 32;

// The cast to unsigned char is required, since std::tolower is undefined for the negative values
// that bytes of UTF-8 text can have as char.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The error_code overload keeps an unreadable path from throwing; it simply counts as absent, as
// does an empty path.
bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

// The folder as the job row keeps it: "/" separators and a trailing "/".
std::string LocalPathText(std::string folder) {
  // A folder that already ends in "/" gets a second one. OrderPicture normalises both paths before
  // comparing them, so the doubled separator does no harm there.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder + "/";
}

struct JobChannel {
  int64_t channel_id = 0;
};

// image_ini, then the channel and its platform, with the job's messages.
Result<JobChannel> ChosenChannel(const command::Context& ctx) {
  // Two different failures follow: the setting could not be read, or none has been stored yet.
  auto stored = command::LoadRecordValue(ctx, command::kImageIni, "");
  if (!stored) return Fail("读取配置失败1");
  if (!stored->has_value()) return Fail("读取系统标题配置失败");
  nlohmann::json parsed = nlohmann::json::parse(**stored, nullptr, false);
  // Stored text that is not JSON is treated as a default ImageIni, so CheckChannelReady judges the
  // default channel_id. SaveImageSettings, by contrast, refuses to overwrite such text.
  const models::ImageIni ini = parsed.is_discarded() ? models::ImageIni{} : models::ImageIniFromJson(parsed);
  if (Status ready = CheckChannelReady(ctx, ini.channel_id, "【DeliverImageJob】"); !ready) return Fail(ready.error());
  return JobChannel{ini.channel_id};
}

// The folder is read before the sheet, so when both are unusable the seller sees the message about
// the photos.
Result<std::vector<ImagePair>> ReadPairs(const ImageJobArgs& args) {
  auto photos = ListJobPhotos(args.image_path);
  if (!photos) return photos.failure();
  // Also reached when the folder has pictures but their model numbers are all over the length
  // limit, hence the wording of the message.
  if (photos->empty()) return Fail("图片格式 必须 jpg  jpeg  png,图片名称不能大于32个长度");
  auto reader = platform::XlsxReader::Open(args.excel_path);
  if (!reader) return Fail("打开路径失败");
  auto rows = reader->ReadFirstSheet();
  if (!rows) return Fail("处理excel失败");
  return PairSheetRows(*rows, *photos);
}

// Builds one order per pair, in pair order, and returns the new ids for QueueOrders. The shared
// guid ties the orders to the job row that DeliverImageJob wrote with the same value.
Result<std::vector<int64_t>> InsertOrders(const command::Context& ctx, const std::vector<ImagePair>& pairs,
                                          const std::string& guid, int64_t channel_id, const ImageJobArgs& args) {
  std::vector<models::ImageOrder> rows;
  for (const ImagePair& pair : pairs) {
    models::ImageOrder order;
    order.picture_text = pair.text;
    order.model_number = pair.model;
    order.image_name = pair.image_name;
    order.channel_id = channel_id;
    order.guid = guid;
    order.ratio = args.ratio;
    order.width = static_cast<int>(args.width);
    order.height = static_cast<int>(args.height);
    rows.push_back(std::move(order));
  }
  auto ids = store::InsertImageOrders(ctx.db, rows, ctx.clock.Now());
  if (!ids) return Fail("入库失败" + ids.error());
  return ids;
}

// Stops at the first failure without undoing anything: with ids 7, 8, 9 and a failure on 8, the
// task for 7 stays queued and 9 is not tried. The orders remain in the table, where
// ResubmitImageOrders can pick up the waiting ones.
Status QueueOrders(const command::Context& ctx, const std::vector<int64_t>& ids) {
  platform::queue::Client client(ctx.kv);
  for (int64_t id : ids) {
    models::AiImagePayload payload;
    payload.id = id;
    tasks::EnqueueOutcome queued = tasks::Enqueue(client, payload, tasks::ImageJobOptions());
    if (!queued.ok()) {
      spdlog::error("【DeliverImageJob】插入队列出错 id={}: {}", id, queued.error);
      // The number at the end of the message is the numeric value of queued.failed, so reordering
      // that type's values changes what the seller sees.
      return Fail("插入队列出错" + std::to_string(static_cast<int>(queued.failed)));
    }
  }
  return {};
}

}  // namespace

std::optional<std::string> PhotoModelNumber(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  // The last dot counts, so "A.1.jpg" serves "A.1"; a bare ".jpg" has no model number and is
  // refused.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = file_name.substr(dot);
  const std::string lower = Lower(extension);
  if (lower != ".jpg" && lower != ".jpeg" && lower != ".png") return std::nullopt;
  // "A12.jpg" serves "A12", but "A12.JPG" serves "A12.JPG", and the sheet must then spell it that
  // way to pair.
  const std::string_view model = extension == lower ? file_name.substr(0, dot) : file_name;
  // Measured on the result, so an upper-case extension uses up part of the limit: a 29-byte name
  // plus ".JPG" makes 33 and is refused.
  if (model.size() > kMaxModelBytes) return std::nullopt;
  return std::string(model);
}

Result<std::vector<JobPhoto>> ListJobPhotos(const fs::path& folder) {
  std::vector<JobPhoto> photos;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Fail("读取图片目录失败1");
  // Increments through ec rather than by range-for, which would throw when reading the folder
  // fails midway.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Fail("读取图片目录失败1");
    // Links are passed over: the worker reads only the seller's own files inside the folder.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::string name = it->path().filename().string();
    if (auto model = PhotoModelNumber(name)) photos.push_back({std::move(*model), name});
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops before its own
  // check runs. Without this test a partly read folder would pass as complete.
  if (ec) return Fail("读取图片目录失败1");
  // Directory order is unspecified. PairSheetRows takes the first photo that matches, so sorting
  // makes that choice repeatable: "A1.jpeg" wins over "A1.jpg".
  std::sort(photos.begin(), photos.end(),
            [](const JobPhoto& a, const JobPhoto& b) { return a.file_name < b.file_name; });
  return photos;
}

Result<std::vector<ImagePair>> PairSheetRows(const platform::SheetRows& rows, const std::vector<JobPhoto>& photos) {
  std::vector<ImagePair> pairs;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (row.empty()) continue;
    // i counts from zero and includes the empty rows passed over, so a missing text in the third
    // entry of rows is reported as 2. One such row stops the whole sheet, even if no photo matches
    // it.
    if (row.size() < 2 || row[0].empty() || row[1].empty())
      return Fail("excel 里有型号或标题为空,错误行数：" + std::to_string(i));
    // An exact, case-sensitive match. A row without a photo is dropped silently, which also
    // disposes of a heading row, and two rows with the same model number give two pairs sharing
    // one photo.
    auto photo = std::find_if(photos.begin(), photos.end(), [&](const JobPhoto& p) { return p.model == row[0]; });
    if (photo != photos.end()) pairs.push_back({row[0], row[1], photo->file_name});
  }
  // Means that no row found its photo, not just that the sheet was blank.
  if (pairs.empty()) return Fail("excel 内容为空,没有有效的数据");
  return pairs;
}

// Runs in stages: paths, job row, channel, pairs, orders, queue. The job row is written before the
// channel and sheet are checked, so a job stopped by either leaves its row behind without orders.
Result<std::string> DeliverImageJob(const command::Context& ctx, const ImageJobArgs& args) {
  if (!Exists(args.image_path)) return Fail("图片路径不存在" + args.image_path);
  if (!Exists(args.excel_path)) return Fail("提示词excel_path路径不存在" + args.excel_path);
  const std::string guid = command::GenerateRandomString(20);
  models::AiJob job;
  job.guid = guid;
  job.prompt.text = args.prompt;
  job.photo_folder = LocalPathText(args.image_path);
  if (Status inserted = store::InsertAiJob(ctx.db, job, ctx.clock.Now()); !inserted) {
    spdlog::error("【DeliverImageJob】guid 插入失败: {}", inserted.error());
    return Fail("guid 插入失败");
  }
  auto channel = ChosenChannel(ctx);
  if (!channel) return channel.failure();
  auto pairs = ReadPairs(args);
  if (!pairs) return pairs.failure();
  // The orders must be stored before anything is queued, because a task's payload is given nothing
  // but the order's id.
  auto ids = InsertOrders(ctx, *pairs, guid, channel->channel_id, args);
  if (!ids) return ids.failure();
  // A new job is the seller's go-ahead again after an earlier cancel.
  ctx.cancel.Lower(command::WorkKind::Images);
  if (Status queued = QueueOrders(ctx, *ids); !queued) return queued.failure();
  spdlog::info("【DeliverImageJob】生图任务已提交: guid={} 订单数={}", guid, ids->size());
  return std::string("任务提交成功");
}

Result<std::string> ResubmitImageOrders(const command::Context& ctx, const std::vector<int64_t>& ids) {
  // The store picks which of the given ids may run again; the rest are left out without an error,
  // and the count in the final message covers just the chosen ones.
  auto chosen = store::RerunnableOrders(ctx.db, models::AiOrderKind::Image, ids);
  if (!chosen) return Fail("任务提交失败1");
  if (chosen->empty()) return Fail("当前选择的列表里没有有效的任务数据");
  std::vector<int64_t> chosen_ids;
  for (const store::RerunOrder& order : *chosen) chosen_ids.push_back(order.id);
  // Reset before queueing, so that a worker taking the task at once does not meet the order in its
  // old state.
  if (!store::ResetToWaiting(ctx.db, models::AiOrderKind::Image, chosen_ids, ctx.clock.Now()))
    return Fail("任务提交失败2");
  ctx.cancel.Lower(command::WorkKind::Images);
  if (Status queued = QueueOrders(ctx, chosen_ids); !queued) return queued.failure();
  return "任务重新提交成功，本次数量" + std::to_string(chosen_ids.size());
}

Result<std::string> ExportImageOrders(const command::Context& ctx, const std::vector<int64_t>& ids) {
  auto rows = store::AiOrdersForExport(ctx.db, models::AiOrderKind::Image, ids);
  if (!rows) {
    spdlog::error("【Export_image_ai_order】导出数据失败: {}", rows.error());
    return Fail("导出数据失败1");
  }
  // Relative to the process's working directory at this moment, which is why the full path is
  // returned to the caller.
  const fs::path file = fs::current_path() / ExportFileName("title_");
  platform::XlsxWriter writer(file);
  for (const models::AiOrderExportLine& line : *rows) writer.AddRow(models::ExportCells(line));
  if (Status saved = writer.Save(); !saved) return Fail("保存文件失败" + saved.error());
  return file.string();
}

Status DeleteImageOrders(const command::Context& ctx, const std::vector<int64_t>& ids) {
  return store::DeleteAiOrders(ctx.db, models::AiOrderKind::Image, ids);
}

Result<std::string> SaveImageSettings(const command::Context& ctx, int64_t channel_row_id) {
  if (channel_row_id == 0) return Fail("必须选择生图通道");
  auto stored = command::LoadRecordValue(ctx, command::kImageIni, "");
  if (!stored) return Fail("保存配置失败");
  if (stored->has_value()) {
    nlohmann::json parsed = nlohmann::json::parse(**stored, nullptr, false);
    // Refuses to replace a stored value that does not parse; a setting that was never stored goes
    // straight on.
    if (parsed.is_discarded()) return Fail("保存失败存储的配置不是有效的 JSON");
  }
  auto channel = store::FindChannelRow(ctx.db, channel_row_id);
  if (!channel) {
    spdlog::error("【SaveImageSettings】读取模型通道失败: {}", channel.error());
    return Fail("读取模型通道失败");
  }
  // The outer result tells whether the query worked, the inner one whether the row exists.
  if (!*channel) return Fail("保存失败,bigmodelInfo不存在");
  // The argument is the row's id in the channel table, but what is stored is that row's
  // channel_id, the value ChosenChannel later reads back.
  const models::ImageIni ini{(*channel)->channel_id};
  // The callback ignores the value it is handed, so the whole record is replaced. The result is
  // inverted compared with Status: a value here means failure.
  auto failed = command::SaveRecord(ctx, command::kImageIni, "", [&](const auto&) { return models::ToJson(ini); });
  if (failed) return Fail(*failed == command::SaveFailure::Query ? "保存配置失败" : "保存失败");
  return std::string("保存成功");
}

fs::path ResultFolder(const std::string& localpath) { return fs::path(localpath) / kResultFolder; }

// Distinguishes a failed lookup (an error) from an order with no picture to show (an empty
// optional); a picture outside the result folder counts as the latter.
Result<std::optional<fs::path>> OrderPicture(const command::Context& ctx, int64_t order_id) {
  auto saved = store::DoneImagePicture(ctx.db, order_id);
  if (!saved) return saved.failure();
  if (!*saved || (*saved)->picture.empty()) return std::optional<fs::path>();
  // Only a picture the worker saved: inside the job's result folder, whatever the row was edited to.
  const fs::path picture = fs::path((*saved)->picture).lexically_normal();
  // Compares the text of the paths without touching the disk. With result folder "/p/ai_images",
  // "/p/ai_images/7.png" gives "7.png" and passes; "/p/x.png" gives "../x.png" and
  // "/p/ai_images/sub/7.png" gives "sub/7.png", both refused. An empty result means the two have
  // no common base, such as one absolute and one relative path.
  const fs::path relative = picture.lexically_relative(ResultFolder((*saved)->photo_folder).lexically_normal());
  if (relative.empty() || *relative.begin() == ".." || relative.has_parent_path()) return std::optional<fs::path>();
  return std::optional<fs::path>(picture);
}

}  // namespace quvix::tools
