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
#include "store/ai_order_counts.h"
#include "tools/ai_channel.h"
#include "tasks/task_types.h"
#include "tools/image_jobs.h"
#include "tools/queue_control.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

json FromResult(const Result<std::string>& outcome) {
  return outcome ? Succeeded(*outcome) : Failed(outcome.error());
}

double ArgNumber(const MethodArgs& args, std::string_view key) {
  const std::string text = ArgText(args, key);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' ? value : 0.0;
}

json DeliverImageJob(App& app, const MethodArgs& args) {
  tools::ImageJobArgs job{ArgText(args, "image_path"), ArgText(args, "excel_path"), ArgText(args, "prompt"),
                          ArgNumber(args, "ratio"),    ArgInt(args, "width"),       ArgInt(args, "height")};
  auto outcome = tools::DeliverImageJob(app.ctx, job);
  if (!outcome) spdlog::warn("【DeliverImageJob】生图任务提交失败: {}", outcome.error());
  return FromResult(outcome);
}

json OrderJson(const platform::Row& row) {
  return {{"id", row.Int("id")},
          {"goods_title", row.Text("goods_title")},
          {"title_cn", row.Text("title_cn")},
          {"status", row.Int("status")},
          {"ratio", static_cast<float>(row.Double("ratio"))},
          {"channel_id", row.Int("channel_id")},
          {"xinghao", row.Text("xinghao")},
          {"task_id", row.Text("task_id")},
          {"image_name", row.Text("image_name")},
          {"query_num", row.Int("query_num")},
          {"guid", row.Text("guid")},
          {"create_time", row.Int("create_time")},
          {"update_time", row.Int("update_time")},
          {"width", row.Int("width")},
          {"height", row.Int("height")},
          {"fail_reason", row.Text("fail_reason")}};
}

json FetchListImageAiOrder(App& app, const MethodArgs& args) {
  return AiOrderListAnswer(app.ctx.db, models::AiOrderKind::Image, args, OrderJson);
}

json SubmitImageOrderAgain(App& app, const MethodArgs& args) {
  return FromResult(tools::ResubmitImageOrders(app.ctx, ArgIdList(args, "ids")));
}

// The image orders' own counters: waiting, running, done, and the rest as failed.
json FetchStaticDataImage(App& app, const MethodArgs&) {
  auto counts = store::CountImageOrdersByStatus(app.ctx.db);
  if (!counts) return Failed("操作失败");
  int64_t total = 0;
  for (const auto& [status, n] : *counts) total += n;
  const auto at = [&](int status) { return counts->contains(status) ? counts->at(status) : 0; };
  const int64_t waiting = at(handlers::kImageWaiting), done = at(handlers::kImageDone), running = at(handlers::kImageRunning);
  json answer = Succeeded("操作成功");
  answer["data"] = {{"total", total}, {"task0", waiting}, {"task1", done}, {"task2", total - waiting - done - running},
                    {"running", running}};
  return answer;
}

json ExportImageAiOrder(App& app, const MethodArgs& args) {
  auto file = tools::ExportImageOrders(app.ctx, ArgIdList(args, "ids"));
  if (!file) return Failed(file.error());
  json answer = Succeeded("操作成功");
  answer["file"] = *file;
  return answer;
}

json DeleteOrderImageAi(App& app, const MethodArgs& args) {
  const std::vector<int64_t> ids = ArgIdList(args, "ids");
  if (ids.empty()) return Failed("删除失败");
  if (Status deleted = tools::DeleteImageOrders(app.ctx, ids); !deleted) {
    spdlog::error("【DeleteOrder_image_ai】删除失败: {}", deleted.error());
    return Failed("删除失败");
  }
  return Succeeded("操作成功");
}

json CancelCreateImageTask(App& app, const MethodArgs&) {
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
  json row = nullptr;
  std::string modelname;
  std::string masked_key;
};

Result<ShownChannel> ShowChannel(App& app, int64_t channel_id) {
  ShownChannel shown;
  auto rows = app.ctx.db.Query(
      "SELECT id, channel_id, api_path, ptlx, lx, modelname, params FROM fa_title_bigmodel WHERE channel_id = ? LIMIT 1",
      {channel_id});
  if (!rows) return Fail("读取模型通道失败");
  if (rows->empty()) return shown;
  const platform::Row& row = rows->front();
  shown.row = {{"id", row.Int("id")},     {"channel_id", row.Int("channel_id")}, {"api_path", row.Text("api_path")},
               {"ptlx", row.Int("ptlx")}, {"lx", row.Int("lx")},                 {"modelname", row.Text("modelname")},
               {"params", row.Text("params")}};
  shown.modelname = row.Text("modelname");
  auto channel = tools::LoadChannelWithKey(app.ctx, channel_id);
  if (channel) shown.masked_key = tools::MaskKey(channel->apikey);
  else if (channel.kind() == ErrorKind::Transient) return Fail("读取平台信息失败");
  return shown;
}

json LoadImageSettings(App& app, const MethodArgs&) {
  auto stored = command::LoadRecordValue(app.ctx, command::kImageIni, "");
  if (!stored) return Failed("读取配置失败1");
  if (!stored->has_value()) return Failed("读取系统标题配置失败");
  nlohmann::json parsed = nlohmann::json::parse(**stored, nullptr, false);
  const models::ImageIni ini = parsed.is_discarded() ? models::ImageIni{} : models::ImageIniFromJson(parsed);
  ShownChannel shown;
  if (ini.channel_id > 0) {
    auto found = ShowChannel(app, ini.channel_id);
    if (!found) return Failed(found.error());
    shown = std::move(*found);
  }
  json answer = Succeeded("操作成功");
  answer["savedsettings_image"] = shown.row.is_null() ? std::string() : shown.row.dump();
  answer["modelsettings"] = json{{"model_name_txt", ""},
                                 {"model_name_image", shown.modelname},
                                 {"apikey_txt", ""},
                                 {"apikey_image", shown.masked_key}}
                                .dump();
  return answer;
}

}  // namespace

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
