// The AI images page: image jobs, their order list, export, delete and cancel, and the image
// channel setting.
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "command/settings_store.h"
#include "handlers/create_image_processor.h"
#include "main/ai_order_list.h"
#include "main/app.h"
#include "main/method_args.h"
#include "models/lifecycle.h"
#include "store/ai_catalogue_store.h"
#include "store/ai_order_counts.h"
#include "tasks/task_types.h"
#include "tools/ai_catalogue.h"
#include "tools/ai_channel.h"
#include "tools/image_jobs.h"
#include "tools/queue_control.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

json FromResult(const Result<std::string>& outcome) { return outcome ? Succeeded(*outcome) : Failed(outcome.error()); }

// Reads a decimal argument strictly: "1.5" gives 1.5, while "1.5x", "abc" and empty text all give
// 0. A caller cannot tell a typed 0 from unreadable text.
double ArgNumber(const MethodArgs& args, std::string_view key) {
  const std::string text = ArgText(args, key);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // end still at the start means no number was found, and a character left at end means something
  // follows the number; both count as unreadable.
  return end != text.c_str() && *end == '\0' ? value : 0.0;
}

json DeliverImageJob(App& app, const MethodArgs& args) {
  // The fields are filled by position, so this order has to follow the declaration of
  // ImageJobArgs. Swapping width and height here would still compile.
  tools::ImageJobArgs job{ArgText(args, "image_path"), ArgText(args, "excel_path"), ArgText(args, "prompt"),
                          ArgNumber(args, "ratio"),    ArgInt(args, "width"),       ArgInt(args, "height")};
  auto outcome = tools::DeliverImageJob(app.ctx, job);
  if (!outcome) spdlog::warn("【DeliverImageJob】生图任务提交失败: {}", outcome.error());
  return FromResult(outcome);
}

json OrderJson(const models::ImageOrder& o) {
  // Two keys do not say what they carry: goods_title holds picture_text and title_cn holds
  // saved_picture. The ratio is narrowed to float, so it goes out with float precision.
  return {{"id", o.id},
          {"goods_title", o.picture_text},
          {"title_cn", o.saved_picture},
          {"status", o.status},
          {"ratio", static_cast<float>(o.ratio)},
          {"channel_id", o.channel_id},
          {"xinghao", o.model_number},
          {"task_id", o.task_id},
          {"image_name", o.image_name},
          {"query_num", o.query_num},
          {"guid", o.guid},
          {"create_time", o.create_time},
          {"update_time", o.update_time},
          {"width", o.width},
          {"height", o.height},
          {"fail_reason", o.fail_reason}};
}

json FetchListImageAiOrder(App& app, const MethodArgs& args) {
  return ImageOrderListAnswer(app.ctx.db, args, OrderJson);
}

json SubmitImageOrderAgain(App& app, const MethodArgs& args) {
  return FromResult(tools::ResubmitImageOrders(app.ctx, ArgIdList(args, "ids")));
}

// The image orders' own counters: waiting, running, done, and the rest as failed.
json FetchStaticDataImage(App& app, const MethodArgs&) {
  auto counts = store::CountImageOrdersByStatus(app.ctx.db);
  if (!counts) return Failed("操作失败");
  int64_t total = 0;
  // The total is summed over every status found, including those without a counter of their own
  // below.
  for (const auto& [status, n] : *counts) total += n;
  // A status without an entry in the map reads as 0; calling at() for it directly would throw.
  const auto at = [&](int status) { return counts->contains(status) ? counts->at(status) : 0; };
  const int64_t waiting = at(handlers::kImageWaiting), done = at(handlers::kImageDone),
                running = at(handlers::kImageRunning);
  json answer = Succeeded("操作成功");
  // task2 is what remains, so any status other than waiting, done and running lands there: of 10
  // orders with 3 waiting, 4 done and 1 running, task2 is 2. The data goes out as an object, while
  // FetchStaticData on the title screen sends its data as JSON text.
  answer["data"] = {{"total", total},
                    {"task0", waiting},
                    {"task1", done},
                    {"task2", total - waiting - done - running},
                    {"running", running}};
  return answer;
}

json ExportImageAiOrder(App& app, const MethodArgs& args) {
  auto file = tools::ExportImageOrders(app.ctx, ArgIdList(args, "ids"));
  // The export's own error text reaches the page; the file key is present just on success.
  if (!file) return Failed(file.error());
  json answer = Succeeded("操作成功");
  answer["file"] = *file;
  return answer;
}

json DeleteOrderImageAi(App& app, const MethodArgs& args) {
  const std::vector<int64_t> ids = ArgIdList(args, "ids");
  // An empty selection is refused here, so DeleteImageOrders is called with at least one id.
  if (ids.empty()) return Failed("删除失败");
  if (Status deleted = tools::DeleteImageOrders(app.ctx, ids); !deleted) {
    spdlog::error("【DeleteOrder_image_ai】删除失败: {}", deleted.error());
    return Failed("删除失败");
  }
  return Succeeded("操作成功");
}

json CancelCreateImageTask(App& app, const MethodArgs&) {
  // The signal goes up before the queue is emptied, so work already running is told to stop and
  // not just the waiting tasks. It stays raised when clearing the queue fails and the answer is an
  // error.
  app.ctx.cancel.Raise(command::WorkKind::Images);
  if (Status cleared = tools::ClearQueue(app.ctx.kv, tasks::kTypeCreateImage); !cleared)
    return Failed("取消创建标题失败" + cleared.error());
  return Succeeded("请等待几秒，任务将自动取消");
}

json SaveImageSettings(App& app, const MethodArgs& args) {
  return FromResult(tools::SaveImageSettings(app.ctx, ArgInt(args, "channel_id")));
}

// The chosen channel as the settings tab shows it, and its model and masked key.
struct ShownChannel {
  // A null row means that no channel was found; LoadImageSettings turns it into empty text.
  json row = nullptr;
  std::string modelname;
  std::string masked_key;
};

// Gathers what the tab shows in two lookups: the channel's row first, then its key. A failed row
// read is an error, whereas a channel that does not exist gives a blank result.
Result<ShownChannel> ShowChannel(App& app, int64_t channel_id) {
  ShownChannel shown;
  auto found = store::FindChannel(app.ctx.db, channel_id);
  if (!found) return Fail("读取模型通道失败");
  // The saved id can point at a channel that is no longer there. The tab then opens with empty
  // fields instead of an error.
  if (!*found) return shown;
  shown.row = tools::ChannelSettingJson(**found);
  shown.modelname = (*found)->modelname;
  auto channel = tools::LoadChannelWithKey(app.ctx, channel_id);
  // The row is already known here, so a missing key need not hide it: the key stays empty and the
  // model is still shown. A transient failure is reported instead, because an empty key would then
  // look as if none had been saved.
  if (channel) shown.masked_key = tools::MaskKey(channel->apikey);
  else if (channel.kind() == ErrorKind::Transient) return Fail("读取平台信息失败");
  return shown;
}

json LoadImageSettings(App& app, const MethodArgs&) {
  auto stored = command::LoadRecordValue(app.ctx, command::kImageIni, "");
  // The outer result tells whether the read worked, the inner optional whether a record exists.
  // Each case has its own message, and the outer one must be tested first.
  if (!stored) return Failed("读取配置失败1");
  if (!stored->has_value()) return Failed("读取系统标题配置失败");
  // With false as the last argument a malformed text gives a discarded value instead of an
  // exception. The next line then falls back to a default ImageIni.
  nlohmann::json parsed = nlohmann::json::parse(**stored, nullptr, false);
  const models::ImageIni ini = parsed.is_discarded() ? models::ImageIni{} : models::ImageIniFromJson(parsed);
  ShownChannel shown;
  // An id of 0 or below means no channel has been chosen; the lookup is skipped and the blank
  // ShownChannel is sent.
  if (ini.channel_id > 0) {
    auto found = ShowChannel(app, ini.channel_id);
    if (!found) return Failed(found.error());
    shown = std::move(*found);
  }
  json answer = Succeeded("操作成功");
  // Both settings travel as JSON text inside the answer, so the page has to parse them again.
  // Without a channel this one is an empty string, which is not valid JSON and has to be tested
  // for first.
  answer["savedsettings_image"] = shown.row.is_null() ? std::string() : shown.row.dump();
  // The two text-side keys stay empty here. They give the record the same four keys as the one
  // LoadTitleSettings sends.
  answer["modelsettings"] = json{
      {"model_name_txt", ""},
      {"model_name_image", shown.modelname},
      {"apikey_txt", ""},
      {"apikey_image",
       shown.masked_key}}.dump();
  return answer;
}

}  // namespace

// The strings are the names callers use, so changing one breaks its caller, while the C++
// functions can be renamed freely.
void RegisterAiImageMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry,
             {
                 {"DeliverImageJob", DeliverImageJob},
                 {"FetchList_image_ai_order", FetchListImageAiOrder},
                 {"Submit_image_order_again", SubmitImageOrderAgain},
                 {"FetchStaticData_image", FetchStaticDataImage},
                 {"Export_image_ai_order", ExportImageAiOrder},
                 {"DeleteOrder_image_ai", DeleteOrderImageAi},
                 {"CancelCreateImageTask", CancelCreateImageTask},
                 {"SaveImageSettings", SaveImageSettings},
                 {"LoadImageSettings", LoadImageSettings},
             });
}

}  // namespace quvix::app
