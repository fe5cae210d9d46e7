// The AI platform and model-channel methods: catalogue copies, the settings screens' lists and
// the platform keys.
#include "main/app.h"
#include "main/method_args.h"
#include "store/ai_catalogue_store.h"
#include "tools/ai_catalogue.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

// The status is passed through as the catalogue tools set it, not reduced to success or failure.
json FromOutcome(const tools::CatalogueOutcome& outcome) { return Answer(outcome.status, outcome.message); }

json CopyPlatformCatalogue(App& app, const MethodArgs&) { return FromOutcome(tools::CopyPlatforms(app.ctx)); }
json CopyChannelCatalogue(App& app, const MethodArgs&) { return FromOutcome(tools::CopyChannels(app.ctx)); }

// A failed read or no listed platform answers -1 with an empty list, never null.
json PlatformList(App& app, bool image_side) {
  auto list = tools::ListPlatforms(app.ctx, image_side);
  // The answer is chosen before the list is moved out on the next line; the other way round, the
  // test would look at a list already emptied.
  json answer = list && !list->empty() ? Succeeded("操作成功") : Failed("操作失败");
  answer["data"] = list ? std::move(list).value() : json::array();
  return answer;
}

// Both selects share PlatformList and differ in the flag alone: false asks for the text side, true
// for the image side.
json FetchListBigmodelsSelect(App& app, const MethodArgs&) { return PlatformList(app, false); }
json FetchListBigmodelsImageSelect(App& app, const MethodArgs&) { return PlatformList(app, true); }

json SaveApiKeySettings(App& app, const MethodArgs& args) {
  // No secret is passed at all here, which differs from passing an empty one.
  return FromOutcome(tools::SavePlatformKey(app.ctx, ArgInt(args, "ptlx"), ArgText(args, "apikey"), std::nullopt));
}

json SaveApiKeySettingsImage(App& app, const MethodArgs& args) {
  // The image side hands over apisecret even when it is blank, so SavePlatformKey receives an
  // empty text and not nullopt as in SaveApiKeySettings.
  return FromOutcome(
      tools::SavePlatformKey(app.ctx, ArgInt(args, "ptlx"), ArgText(args, "apikey"), ArgText(args, "apisecret")));
}

// Hand-made channels, for a model newer than the catalogue.
json FetchListHandMadeChannels(App& app, const MethodArgs&) {
  auto channels = store::ListHandMadeChannels(app.ctx.db);
  // Unlike PlatformList, a failed read is answered without a data key.
  if (!channels) return Failed("操作失败");
  // Starting from an array makes an empty result go out as [] rather than null. Having no
  // hand-made channels counts as a success.
  json list = json::array();
  for (const auto& c : *channels)
    list.push_back({{"id", c.id},
                    {"channel_id", c.channel_id},
                    {"ptlx", c.platform},
                    {"ptname", c.platform_name},
                    {"lx", c.kind},
                    {"lxname", tools::KindName(c.kind)},
                    {"modelname", c.modelname},
                    {"remark", c.remark}});
  json answer = Succeeded("操作成功");
  answer["data"] = std::move(list);
  return answer;
}

json SaveHandMadeChannel(App& app, const MethodArgs& args) {
  // Five fields come from the form and the rest keep their defaults. The id is handed on as read,
  // with no check here.
  models::HandMadeChannel channel;
  channel.id = ArgInt(args, "id");
  channel.platform = ArgInt(args, "ptlx");
  channel.kind = ArgInt(args, "lx");
  // Trimming keeps stray blanks at the ends from becoming part of the stored model name.
  channel.modelname = ArgTrimmed(args, "modelname");
  channel.remark = ArgTrimmed(args, "remark");
  auto saved = store::SaveHandMadeChannel(app.ctx.db, channel);
  // The store's error text is shown to the user as it stands, so its wording is part of the
  // screen.
  return saved ? Succeeded("保存成功") : Failed(saved.error());
}

json DeleteHandMadeChannel(App& app, const MethodArgs& args) {
  Status deleted = store::DeleteHandMadeChannel(app.ctx.db, ArgInt(args, "id"));
  return deleted ? Succeeded("删除成功") : Failed(deleted.error());
}

}  // namespace

// Several registered names differ from the functions behind them, so look up a page call by its
// string here.
void RegisterAiModelMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry,
             {{"Tongbu_model_1", CopyPlatformCatalogue},
              {"Tongbu_model_2", CopyChannelCatalogue},
              {"FetchList_bigmodels_select", FetchListBigmodelsSelect},
              {"FetchList_bigmodels_image_select", FetchListBigmodelsImageSelect},
              {"SaveApiKeySettings", SaveApiKeySettings},
              {"SaveApiKeySettings_image", SaveApiKeySettingsImage},
              {"FetchList_custom_bigmodels", FetchListHandMadeChannels},
              {"SaveCustomBigmodel", SaveHandMadeChannel},
              {"DeleteCustomBigmodel", DeleteHandMadeChannel}});
}

}  // namespace quvix::app
