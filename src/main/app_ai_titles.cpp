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
#include "store/ai_catalogue_store.h"
#include "store/ai_order_store.h"
#include "store/title_template_store.h"
#include "tasks/task_types.h"
#include "tools/ai_catalogue.h"
#include "tools/ai_channel.h"
#include "tools/queue_control.h"
#include "tools/shop_accounts.h"
#include "tools/title_jobs.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

// JSON text for answers that carry a record as text; bytes that are not UTF-8 are replaced.
std::string JsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Undoes the same shift as the order lists, here for templates: 1 becomes status 0 and 2 becomes
// status 1. A value of 0 or below gives nullopt, which sets no status filter.
std::optional<int64_t> StatusFilter(const MethodArgs& args) {
  if (const int64_t wanted = ArgInt(args, "order_status1"); wanted > 0) return wanted - 1;
  return std::nullopt;
}

json FromOutcome(const tools::TitleOutcome& outcome) {
  json answer = Answer(outcome.status, outcome.message);
  // The key is left out when there is no file, so the page has to test for it.
  if (!outcome.file.empty()) answer["file"] = outcome.file;
  return answer;
}

// Orders.

json DeliverTitleJob(App& app, const MethodArgs& args) {
  // Filled by position, with the braces in the middle building the nested prompt fields. atof
  // takes the leading number of the ratio, so "1.5x" gives 1.5 and text without a number gives 0.
  // ArgNumber on the image page is stricter and gives 0 for both.
  tools::TitleJobArgs job{static_cast<int>(ArgInt(args, "title_type")),
                          ArgText(args, "excel_path"),
                          ArgText(args, "image_path"),
                          {ArgText(args, "prompt"), ArgText(args, "qianzhui_cn"), ArgText(args, "houzhui_cn"),
                           ArgText(args, "qianzhui_en"), ArgText(args, "houzhui_en"), ArgText(args, "prompt_native")},
                          std::atof(ArgText(args, "ratio").c_str())};
  tools::TitleOutcome outcome = tools::DeliverTitleJob(app.ctx, job);
  // Status 1 is the success value; every other status is logged with its message, and the page
  // gets the outcome either way.
  if (outcome.status != 1) spdlog::warn("[DeliverTitleJob] 提交失败: {}", outcome.message);
  return FromOutcome(outcome);
}

json SubmitTitleOrderAgain(App& app, const MethodArgs& args) {
  return FromOutcome(tools::ResubmitTitleOrders(app.ctx, ArgIdList(args, "ids")));
}

json OrderJson(const models::TitleOrder& o) {
  // title_cn is the title the order started from; the results are in title_cn_end and
  // title_en_end.
  return {{"id", o.id},
          {"mb_id", o.template_id},
          {"title_cn", o.source_title},
          {"title_cn_end", o.result_cn},
          {"title_en_end", o.result_en},
          {"status", o.status},
          {"ratio", o.ratio},
          {"channel_id", o.channel_id},
          {"xinghao", o.model_number},
          {"image_name", o.image_name},
          {"title_type", o.title_type},
          {"guid", o.guid},
          {"create_time", o.create_time},
          {"update_time", o.update_time},
          {"fail_reason", o.fail_reason}};
}

json FetchListTitleOrder(App& app, const MethodArgs& args) { return TitleOrderListAnswer(app.ctx.db, args, OrderJson); }

json ExportTitleOrder(App& app, const MethodArgs& args) {
  // The working directory is looked up on each call, so the directory the process runs in decides
  // what the export is given.
  return FromOutcome(tools::ExportTitleOrders(app.ctx, ArgIdList(args, "ids"), std::filesystem::current_path()));
}

json DeleteOrderTitle(App& app, const MethodArgs& args) {
  if (!store::DeleteAiOrders(app.ctx.db, models::AiOrderKind::Title, ArgIdList(args, "ids"))) return Failed("删除失败");
  return Succeeded("操作成功");
}

json FetchStaticData(App& app, const MethodArgs&) {
  auto counts = store::CountTitleOrdersByStatus(app.ctx.db);
  if (!counts) return Failed("操作失败");
  // A status without orders may have no entry, and at() would throw for it, so a missing one
  // counts as 0.
  const auto count = [&](int status) { return counts->contains(status) ? counts->at(status) : int64_t{0}; };
  const int64_t waiting = count(models::kAiOrderWaiting), done = count(models::kAiOrderDone),
                failed = count(models::kTitleOrderFailed);
  json answer = Succeeded("操作成功");
  // The total is the sum of the three counters, so orders in any other status are not in it: 3
  // waiting, 5 done and 2 failed give 10. FetchStaticDataImage counts all statuses instead. The
  // data goes out as text that the page must parse.
  answer["data"] =
      JsonText({{"total", waiting + done + failed}, {"task0", waiting}, {"task1", done}, {"task2", failed}});
  return answer;
}

json CancelCreateTitleTask(App& app, const MethodArgs&) {
  // Raised before the queue is cleared, so running title work is told to stop as well as the
  // waiting tasks being dropped. If clearing fails the signal stays up.
  app.ctx.cancel.Raise(command::WorkKind::Titles);
  if (Status cleared = tools::ClearQueue(app.ctx.kv, tasks::kTypeCreateTitle); !cleared)
    return Failed("取消创建标题失败" + cleared.error());
  return Succeeded("请等待几秒，任务将自动取消");
}

// Templates.

// The list's fields of a template, then the rest a form is filled from.
json TemplateListJson(const models::TitleTemplate& t) {
  // The list leaves out the prompt and the English prefix and suffix. A form needs the full
  // record, which LoadTitleTemplate sends through TemplateJson.
  return {{"id", t.id},
          {"mb_name", t.name},
          {"qianzhui_cn", t.prompt.prefix_cn},
          {"houzhui_cn", t.prompt.suffix_cn},
          {"status", t.status},
          {"create_time", t.create_time},
          {"update_time", t.update_time}};
}

json TemplateJson(const models::TitleTemplate& t) {
  return {{"id", t.id},
          {"mb_name", t.name},
          {"qianzhui_cn", t.prompt.prefix_cn},
          {"houzhui_cn", t.prompt.suffix_cn},
          {"qianzhui_en", t.prompt.prefix_en},
          {"houzhui_en", t.prompt.suffix_en},
          {"status", t.status},
          {"prompt", t.prompt.text},
          {"create_time", t.create_time},
          {"update_time", t.update_time}};
}

json FetchTitleTemplates(App& app, const MethodArgs& args) {
  // One filter serves both the page and the count; with two different ones the page numbers would
  // not fit the rows.
  const models::TitleTemplateFilter filter{StatusFilter(args)};
  const Page page = ArgPage(args);
  auto templates = store::TitleTemplatePage(app.ctx.db, filter, page.size, page.offset());
  if (!templates) return Failed("操作失败1");
  // An empty page ends here without counting, so a page past the end gets the same answer as a
  // table with no templates.
  if (templates->empty()) return EmptyPageAnswer();
  auto total = store::CountTitleTemplates(app.ctx.db, filter);
  if (!total) return Failed("操作失败3");
  json data = json::array();
  for (const models::TitleTemplate& t : *templates) data.push_back(TemplateListJson(t));
  return PagedAnswer("操作成功", std::move(data), page, *total);
}

// The form's fields, trimmed but for the prompt.
models::TitleTemplate TemplateOf(const MethodArgs& args) {
  // Serves both adding and saving. Status and times are not taken from the form: the status keeps
  // its default, and the callers pass the current time separately.
  models::TitleTemplate t;
  t.id = ArgInt(args, "id");
  t.name = ArgTrimmed(args, "mb_name");
  t.prompt.prefix_cn = ArgTrimmed(args, "qianzhui_cn");
  t.prompt.suffix_cn = ArgTrimmed(args, "houzhui_cn");
  t.prompt.prefix_en = ArgTrimmed(args, "qianzhui_en");
  t.prompt.suffix_en = ArgTrimmed(args, "houzhui_en");
  t.prompt.text = ArgText(args, "prompt");
  return t;
}

json AddTitleTemplate(App& app, const MethodArgs& args) {
  // The time comes from the context's clock and not from the system directly, so it follows
  // whatever clock the context holds.
  if (Status added = store::AddTitleTemplate(app.ctx.db, TemplateOf(args), app.ctx.clock.Now()); !added)
    return Failed("添加失败" + added.error());
  return Succeeded("添加成功");
}

json SaveTitleTemplate(App& app, const MethodArgs& args) {
  if (Status saved = store::SaveTitleTemplate(app.ctx.db, TemplateOf(args), app.ctx.clock.Now()); !saved)
    return Failed("操作失败" + saved.error());
  return Succeeded("操作成功");
}

json SetTitleTemplateStatus(App& app, const MethodArgs& args) {
  const int64_t status = ArgInt(args, "status");
  if (Status set = store::SetTitleTemplateStatus(app.ctx.db, ArgInt(args, "id"), status, app.ctx.clock.Now()); !set)
    return Failed("操作出错,更新失败" + set.error());
  json answer = Succeeded("操作成功");
  // nowstatus repeats the requested value after the write succeeded; it is not read back from the
  // store.
  answer["nowstatus"] = status;
  return answer;
}

json DeleteTitleTemplates(App& app, const MethodArgs& args) {
  if (!store::DeleteTitleTemplates(app.ctx.db, ArgIdList(args, "ids"))) return Failed("删除失败");
  return Succeeded("操作成功");
}

json LoadTitleTemplate(App& app, const MethodArgs& args) {
  auto found = store::FindTitleTemplate(app.ctx.db, ArgInt(args, "id"));
  // The result has two layers: the outer one fails when the query fails, the inner one is empty
  // when no template has this id. Testing them in this order keeps the dereference below valid.
  if (!found) return Failed("标题模板ID查询错误");
  if (!*found) return Failed("标题模板ID不存在");
  json answer = Succeeded("操作成功");
  // JsonText replaces bytes that are not UTF-8, where a plain dump would throw on them.
  answer["data"] = JsonText(TemplateJson(**found));
  return answer;
}

json TitleTemplateChoices(App& app, const MethodArgs&) {
  auto templates = store::TitleTemplatesInUse(app.ctx.db);
  json answer = templates ? Succeeded("操作成功") : Failed("操作失败");
  // Set before the list is looked at, so the page gets an array even when the read failed and can
  // fill its select without a null check.
  answer["data"] = json::array();
  if (templates)
    for (const models::TitleTemplate& t : *templates) answer["data"].push_back({{"id", t.id}, {"mb_name", t.name}});
  return answer;
}

// Title channel settings.

json SaveTitleSettings(App& app, const MethodArgs& args) {
  // The channel must exist before anything is written, because its kind decides which side of the
  // settings it goes to.
  auto found = store::FindChannelRow(app.ctx.db, ArgInt(args, "channel_id"));
  if (!found) {
    spdlog::error("[SaveTitleSettings] 读取模型失败: {}", found.error());
    return Failed("保存失败,bigmodelInfo读取失败");
  }
  if (!*found) return Failed("保存失败,bigmodelInfo不存在");
  // The id is taken from the row that was found, not from the argument, so what is saved is an id
  // the store holds.
  const int64_t channel = (*found)->channel_id, kind = (*found)->kind;
  // The callback turns the stored record into the one to write, with nullopt standing for nothing
  // stored yet. It uses channel and kind by reference, so both have to outlive the SaveRecord
  // call.
  auto failure = command::SaveRecord(app.ctx, command::kTitleIni, "", [&](const std::optional<nlohmann::json>& stored) {
    models::TitleIni ini;
    if (stored) {
      // Starting from the stored record keeps the other side's choice: with text 5 and image 9
      // stored, saving channel 7 of kind 1 gives text 7 and image 9.
      ini = models::TitleIniFromJson(*stored);
      if (kind == 1) ini.channel_id_txt = channel;
      else if (kind == 2) ini.channel_id_img = channel;
      else ini = {};
    } else {
      // With nothing stored, one side is filled and the other gets 0: channel 7 of kind 1 becomes
      // 7 and 0. LoadTitleSettings treats the 0 as not chosen.
      ini = kind == 1 ? models::TitleIni{channel, 0} : models::TitleIni{0, channel};
    }
    return models::ToJson(ini);
  });
  // A failed query has its own message, so it must be tested before the general check, which would
  // catch it too.
  if (failure == command::SaveFailure::Query) return Failed("保存配置失败");
  if (failure) return Failed("保存失败");
  return Succeeded("保存成功");
}

struct ChosenChannel {
  json row = json::object();
  std::string modelname;
  std::string masked_key;
};

// Needs both the channel's row and its key. Unlike ShowChannel on the image page, it gives no
// partial result: a missing channel or an unreadable key is an error.
Result<ChosenChannel> LoadChosenChannel(App& app, int64_t channel_id) {
  auto found = store::FindChannel(app.ctx.db, channel_id);
  // The order matters: *found may be read just when the result itself succeeded. A failed read and
  // a missing channel share one message.
  if (!found || !*found) return Fail("读取模型配置失败");
  auto channel = tools::LoadChannelWithKey(app.ctx, channel_id);
  if (!channel) return Fail("读取模型配置失败," + channel.error());
  // The key leaves this function in masked form, so the answer built from it does not carry the
  // full key.
  return ChosenChannel{tools::ChannelSettingJson(**found), channel->modelname, tools::MaskKey(channel->apikey)};
}

json LoadTitleSettings(App& app, const MethodArgs&) {
  auto ini = command::GetTitleIni(app.ctx);
  if (!ini) return Failed(command::IsRecordReadFailure(ini.failure()) ? "读取配置失败1" : "读取系统标题配置失败");
  // Index 0 is the text side and index 1 the image side in all four arrays. The strings start
  // empty, and that is what the page gets for a side that is skipped.
  std::string saved[2], model[2], key[2];
  const int64_t ids[2] = {ini->channel_id_txt, ini->channel_id_img};
  for (int i = 0; i < 2; ++i) {
    // 0 or below means this side has no channel. Looking it up would fail and take the other
    // side's settings down with it.
    if (ids[i] <= 0) continue;
    auto chosen = LoadChosenChannel(app, ids[i]);
    // One unusable side fails the whole answer, even if the other side has already loaded.
    if (!chosen) return Failed(chosen.error());
    saved[i] = JsonText(chosen->row);
    model[i] = chosen->modelname;
    key[i] = chosen->masked_key;
  }
  json answer = Succeeded("操作成功");
  answer["savedsettings_txt"] = saved[0];
  answer["savedsettings_image"] = saved[1];
  // Packed as text like the two settings above it, so the page parses this value separately from
  // the answer.
  answer["modelsettings"] = JsonText(
      {{"model_name_txt", model[0]}, {"model_name_image", model[1]}, {"apikey_txt", key[0]}, {"apikey_image", key[1]}});
  return answer;
}

}  // namespace

// The strings are what callers look up and often differ from the function names:
// FetchList_titlemoban_select, for example, runs TitleTemplateChoices.
void RegisterAiTitleMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry,
             {{"DeliverTitleJob", DeliverTitleJob},
              {"Submit_title_order_again", SubmitTitleOrderAgain},
              {"FetchList_title_order", FetchListTitleOrder},
              {"Export_title_order", ExportTitleOrder},
              {"DeleteOrder_title", DeleteOrderTitle},
              {"FetchStaticData", FetchStaticData},
              {"CancelCreateTitleTask", CancelCreateTitleTask},
              {"FetchList_title_mb", FetchTitleTemplates},
              {"AddMoban_title", AddTitleTemplate},
              {"SaveData_title_mb", SaveTitleTemplate},
              {"UpdateUsedStatus_title_mb", SetTitleTemplateStatus},
              {"DeleteOrder_title_mb", DeleteTitleTemplates},
              {"LoadOneRowInfo_txtmb", LoadTitleTemplate},
              {"FetchList_titlemoban_select", TitleTemplateChoices},
              {"SaveTitleSettings", SaveTitleSettings},
              {"LoadTitleSettings", LoadTitleSettings}});
}

}  // namespace quvix::app
