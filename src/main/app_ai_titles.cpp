// The "AI标题" screen's methods: title jobs and their orders, title templates and the title
// channel settings.
#include <cstdlib>
#include <filesystem>

#include <spdlog/spdlog.h>

#include "command/settings_store.h"
#include "main/ai_order_list.h"
#include "main/app.h"
#include "main/method_args.h"
#include "models/lifecycle.h"
#include "store/ai_order_store.h"
#include "tools/ai_channel.h"
#include "tasks/task_types.h"
#include "tools/queue_control.h"
#include "tools/shop_accounts.h"
#include "tools/title_jobs.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

// JSON text for answers that carry a record as text; bytes that are not UTF-8 are replaced.
std::string JsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

struct Column {
  const char* name;
  bool integer;
};

json Record(const platform::Row& row, const std::vector<Column>& columns) {
  json item = json::object();
  for (const Column& c : columns) {
    if (c.integer)
      item[c.name] = row.Int(c.name);
    else
      item[c.name] = row.Text(c.name);
  }
  return item;
}

// One page of `table` filtered by `where`, newest first.
json PagedRows(App& app, const MethodArgs& args, const std::string& table, const std::string& where,
               const platform::Params& params, const std::vector<Column>& columns) {
  const Page page = ArgPage(args);
  platform::Params paged = params;
  paged.emplace_back(page.size);
  paged.emplace_back(page.offset());
  auto rows = app.ctx.db.Query("SELECT * FROM " + table + where + " ORDER BY id DESC LIMIT ? OFFSET ?", paged);
  if (!rows) return Failed("操作失败1");
  if (rows->empty()) return EmptyPageAnswer();
  auto count = app.ctx.db.Query("SELECT COUNT(*) AS n FROM " + table + where, params);
  if (!count || count->empty()) return Failed("操作失败3");
  json data = json::array();
  for (const auto& row : *rows) data.push_back(Record(row, columns));
  return PagedAnswer("操作成功", std::move(data), page, count->front().Int("n"));
}

// order_status1 > 0 lists status = value - 1.
void StatusFilter(const MethodArgs& args, std::string& where, platform::Params& params) {
  if (const int64_t wanted = ArgInt(args, "order_status1"); wanted > 0) {
    where += where.empty() ? " WHERE status = ?" : " AND status = ?";
    params.emplace_back(wanted - 1);
  }
}

json DeleteTemplates(App& app, const std::vector<int64_t>& ids) {
  if (ids.empty()) return Succeeded("操作成功");
  platform::Params params;
  auto deleted = app.ctx.db.Exec("DELETE FROM fa_title_mb WHERE id IN (" + platform::IdMarks(ids, params) + ")", params);
  if (!deleted) return Failed("删除失败");
  return Succeeded("操作成功");
}

json FromOutcome(const tools::TitleOutcome& outcome) {
  json answer = Answer(outcome.status, outcome.message);
  if (!outcome.file.empty()) answer["file"] = outcome.file;
  return answer;
}

// Orders.

json DeliverTitleJob(App& app, const MethodArgs& args) {
  tools::TitleJobArgs job{static_cast<int>(ArgInt(args, "title_type")),
                          ArgText(args, "excel_path"),
                          ArgText(args, "image_path"),
                          ArgText(args, "prompt"),
                          ArgText(args, "prompt_native"),
                          ArgText(args, "qianzhui_cn"),
                          ArgText(args, "houzhui_cn"),
                          ArgText(args, "qianzhui_en"),
                          ArgText(args, "houzhui_en"),
                          std::atof(ArgText(args, "ratio").c_str())};
  tools::TitleOutcome outcome = tools::DeliverTitleJob(app.ctx, job);
  if (outcome.status != 1) spdlog::warn("[DeliverTitleJob] 提交失败: {}", outcome.message);
  return FromOutcome(outcome);
}

json SubmitTitleOrderAgain(App& app, const MethodArgs& args) {
  return FromOutcome(tools::ResubmitTitleOrders(app.ctx, ArgIdList(args, "ids")));
}

const std::vector<Column> kOrderColumns = {
    {"id", true},           {"mb_id", true},       {"title_cn", false},   {"title_cn_end", false}, {"title_en_end", false},
    {"status", true},       {"ratio", false},      {"channel_id", true},  {"xinghao", false},      {"image_name", false},
    {"title_type", true},   {"guid", false},       {"create_time", true}, {"update_time", true},
    {"fail_reason", false}};

json FetchListTitleOrder(App& app, const MethodArgs& args) {
  return AiOrderListAnswer(app.ctx.db, models::AiOrderKind::Title, args, [](const platform::Row& row) {
    json item = Record(row, kOrderColumns);
    item["ratio"] = row.Double("ratio");
    return item;
  });
}

json ExportTitleOrder(App& app, const MethodArgs& args) {
  return FromOutcome(tools::ExportTitleOrders(app.ctx, ArgIdList(args, "ids"), std::filesystem::current_path()));
}

json DeleteOrderTitle(App& app, const MethodArgs& args) {
  if (!store::DeleteAiOrders(app.ctx.db, models::AiOrderKind::Title, ArgIdList(args, "ids"))) return Failed("删除失败");
  return Succeeded("操作成功");
}

json FetchStaticData(App& app, const MethodArgs&) {
  auto counts = store::CountTitleOrdersByStatus(app.ctx.db);
  if (!counts) return Failed("操作失败");
  const auto count = [&](int status) { return counts->contains(status) ? counts->at(status) : int64_t{0}; };
  const int64_t waiting = count(models::kAiOrderWaiting), done = count(models::kAiOrderDone),
                failed = count(models::kTitleOrderFailed);
  json answer = Succeeded("操作成功");
  answer["data"] = JsonText({{"total", waiting + done + failed}, {"task0", waiting}, {"task1", done}, {"task2", failed}});
  return answer;
}

json CancelCreateTitleTask(App& app, const MethodArgs&) {
  app.ctx.cancel.Raise(command::WorkKind::Titles);
  if (Status cleared = tools::ClearQueue(app.ctx.kv, tasks::kTypeCreateTitle); !cleared)
    return Failed("取消创建标题失败" + cleared.error());
  return Succeeded("请等待几秒，任务将自动取消");
}

// Templates.

const std::vector<Column> kTemplateListColumns = {{"id", true},         {"mb_name", false},    {"qianzhui_cn", false},
                                                  {"houzhui_cn", false}, {"status", true},      {"create_time", true},
                                                  {"update_time", true}};
const std::vector<Column> kTemplateColumns = {{"id", true},          {"mb_name", false},     {"qianzhui_cn", false},
                                              {"houzhui_cn", false},  {"qianzhui_en", false}, {"houzhui_en", false},
                                              {"status", true},       {"prompt", false},      {"create_time", true},
                                              {"update_time", true}};

json FetchListTitleMb(App& app, const MethodArgs& args) {
  std::string where;
  platform::Params params;
  StatusFilter(args, where, params);
  return PagedRows(app, args, "fa_title_mb", where, params, kTemplateListColumns);
}

// The six fields of a template, trimmed but for the prompt.
platform::Fields TemplateFields(const MethodArgs& args) {
  return {{"mb_name", ArgTrimmed(args, "mb_name")},         {"qianzhui_cn", ArgTrimmed(args, "qianzhui_cn")},
          {"houzhui_cn", ArgTrimmed(args, "houzhui_cn")},   {"qianzhui_en", ArgTrimmed(args, "qianzhui_en")},
          {"houzhui_en", ArgTrimmed(args, "houzhui_en")},   {"prompt", ArgText(args, "prompt")}};
}

json AddMobanTitle(App& app, const MethodArgs& args) {
  platform::Fields fields = TemplateFields(args);
  fields.emplace_back("lx", int64_t{1});
  fields.emplace_back("status", int64_t{1});
  fields.emplace_back("create_time", static_cast<int64_t>(app.ctx.clock.Now()));
  if (auto inserted = app.ctx.db.Insert("fa_title_mb", fields); !inserted) return Failed("添加失败" + inserted.error());
  return Succeeded("添加成功");
}

json SaveDataTitleMb(App& app, const MethodArgs& args) {
  platform::Fields fields = TemplateFields(args);
  fields.emplace_back("update_time", static_cast<int64_t>(app.ctx.clock.Now()));
  if (auto updated = app.ctx.db.Update("fa_title_mb", fields, "id = ?", {ArgInt(args, "id")}); !updated)
    return Failed("操作失败" + updated.error());
  return Succeeded("操作成功");
}

json UpdateUsedStatusTitleMb(App& app, const MethodArgs& args) {
  const int64_t status = ArgInt(args, "status");
  auto updated = app.ctx.db.Update("fa_title_mb", {{"status", status}, {"update_time", static_cast<int64_t>(app.ctx.clock.Now())}},
                                   "id = ?", {ArgInt(args, "id")});
  if (!updated) return Failed("操作出错,更新失败" + updated.error());
  json answer = Succeeded("操作成功");
  answer["nowstatus"] = status;
  return answer;
}

json DeleteOrderTitleMb(App& app, const MethodArgs& args) { return DeleteTemplates(app, ArgIdList(args, "ids")); }

json LoadOneRowInfoTxtmb(App& app, const MethodArgs& args) {
  auto rows = app.ctx.db.Query("SELECT * FROM fa_title_mb WHERE id = ? LIMIT 1", {ArgInt(args, "id")});
  if (!rows) return Failed("标题模板ID查询错误");
  if (rows->empty()) return Failed("标题模板ID不存在");
  json answer = Succeeded("操作成功");
  answer["data"] = JsonText(Record(rows->front(), kTemplateColumns));
  return answer;
}

json FetchListTitlemobanSelect(App& app, const MethodArgs&) {
  auto rows = app.ctx.db.Query("SELECT id, mb_name FROM fa_title_mb WHERE status = 1 ORDER BY id DESC");
  json answer = rows ? Succeeded("操作成功") : Failed("操作失败");
  answer["data"] = json::array();
  if (rows)
    for (const auto& row : *rows) answer["data"].push_back(Record(row, {{"id", true}, {"mb_name", false}}));
  return answer;
}

// Title channel settings.

json SaveTitleSettings(App& app, const MethodArgs& args) {
  auto rows = app.ctx.db.Query("SELECT channel_id, lx FROM fa_title_bigmodel WHERE id = ? LIMIT 1", {ArgInt(args, "channel_id")});
  if (!rows) {
    spdlog::error("[SaveTitleSettings] 读取模型失败: {}", rows.error());
    return Failed("保存失败,bigmodelInfo读取失败");
  }
  if (rows->empty()) return Failed("保存失败,bigmodelInfo不存在");
  const int64_t channel = rows->front().Int("channel_id"), kind = rows->front().Int("lx");
  auto failure = command::SaveRecord(app.ctx, command::kTitleIni, "", [&](const std::optional<nlohmann::json>& stored) {
    models::TitleIni ini;
    if (stored) {
      ini = models::TitleIniFromJson(*stored);
      if (kind == 1) ini.channel_id_txt = channel;
      else if (kind == 2) ini.channel_id_img = channel;
      else ini = {};
    } else {
      ini = kind == 1 ? models::TitleIni{channel, 0} : models::TitleIni{0, channel};
    }
    return models::ToJson(ini);
  });
  if (failure == command::SaveFailure::Query) return Failed("保存配置失败");
  if (failure) return Failed("保存失败");
  return Succeeded("保存成功");
}

struct ChosenChannel {
  json row = json::object();
  std::string modelname;
  std::string masked_key;
};

Result<ChosenChannel> LoadChosenChannel(App& app, int64_t channel_id) {
  auto rows = app.ctx.db.Query(
      "SELECT id, channel_id, api_path, ptlx, lx, modelname, params FROM fa_title_bigmodel WHERE channel_id = ? LIMIT 1",
      {channel_id});
  if (!rows || rows->empty()) return Fail("读取模型配置失败");
  auto channel = tools::LoadChannelWithKey(app.ctx, channel_id);
  if (!channel) return Fail("读取模型配置失败," + channel.error());
  const platform::Row& r = rows->front();
  return ChosenChannel{{{"id", r.Int("id")},
                        {"channel_id", r.Int("channel_id")},
                        {"api_path", r.Text("api_path")},
                        {"ptlx", r.Int("ptlx")},
                        {"lx", r.Int("lx")},
                        {"modelname", r.Text("modelname")},
                        {"params", r.Text("params")}},
                       channel->modelname,
                       tools::MaskKey(channel->apikey)};
}

json LoadTitleSettings(App& app, const MethodArgs&) {
  auto ini = command::GetTitleIni(app.ctx);
  if (!ini) return Failed(command::IsRecordReadFailure(ini.failure()) ? "读取配置失败1" : "读取系统标题配置失败");
  std::string saved[2], model[2], key[2];
  const int64_t ids[2] = {ini->channel_id_txt, ini->channel_id_img};
  for (int i = 0; i < 2; ++i) {
    if (ids[i] <= 0) continue;
    auto chosen = LoadChosenChannel(app, ids[i]);
    if (!chosen) return Failed(chosen.error());
    saved[i] = JsonText(chosen->row);
    model[i] = chosen->modelname;
    key[i] = chosen->masked_key;
  }
  json answer = Succeeded("操作成功");
  answer["savedsettings_txt"] = saved[0];
  answer["savedsettings_image"] = saved[1];
  answer["modelsettings"] = JsonText(
      {{"model_name_txt", model[0]}, {"model_name_image", model[1]}, {"apikey_txt", key[0]}, {"apikey_image", key[1]}});
  return answer;
}

}  // namespace

void RegisterAiTitleMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry,
             {{"DeliverTitleJob", DeliverTitleJob},
              {"Submit_title_order_again", SubmitTitleOrderAgain},
              {"FetchList_title_order", FetchListTitleOrder},
              {"Export_title_order", ExportTitleOrder},
              {"DeleteOrder_title", DeleteOrderTitle},
              {"FetchStaticData", FetchStaticData},
              {"CancelCreateTitleTask", CancelCreateTitleTask},
              {"FetchList_title_mb", FetchListTitleMb},
              {"AddMoban_title", AddMobanTitle},
              {"SaveData_title_mb", SaveDataTitleMb},
              {"UpdateUsedStatus_title_mb", UpdateUsedStatusTitleMb},
              {"DeleteOrder_title_mb", DeleteOrderTitleMb},
              {"LoadOneRowInfo_txtmb", LoadOneRowInfoTxtmb},
              {"FetchList_titlemoban_select", FetchListTitlemobanSelect},
              {"SaveTitleSettings", SaveTitleSettings},
              {"LoadTitleSettings", LoadTitleSettings}});
}

}  // namespace quvix::app
