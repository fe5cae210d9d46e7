// The two "上架设置" forms and the last-batch record of a shop.
#include <spdlog/spdlog.h>

#include "command/settings_store.h"
#include "main/app.h"
#include "main/method_args.h"
#include "tools/shop_accounts.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

// Stored credentials go to the page as this mask; the mask sent back means "keep what is stored".
constexpr const char* kSecretMask = "******";

// A number that does not fit becomes 0 instead of wrapping: 300 gives 0, where a plain cast would
// give 44.
int8_t ArgInt8(const MethodArgs& args, std::string_view key) {
  int64_t v = ArgInt(args, key);
  return v < INT8_MIN || v > INT8_MAX ? 0 : static_cast<int8_t>(v);
}

// The fields of the local-upload form, read as the page sends them.
void ReadLocalUploadForm(const MethodArgs& args, models::CommonIni& r) {
  // Each row ties a form key to the member it fills, so a new whole-number field needs only one
  // more row. The member must be an int64_t, as the pointer type demands.
  const std::pair<const char*, int64_t models::CommonIni::*> integers[] = {
      {"publish_speed", &models::CommonIni::publish_speed},
      {"del_image_speed", &models::CommonIni::del_image_speed},
      {"del_local_image", &models::CommonIni::del_local_image},
      {"english_title", &models::CommonIni::english_title},
      {"public_description", &models::CommonIni::public_description},
      {"description_sort", &models::CommonIni::description_sort},
      {"use_size_preview", &models::CommonIni::use_size_preview},
      {"use_huohao", &models::CommonIni::use_huohao},
      {"use_huohao_sku", &models::CommonIni::use_huohao_sku},
      {"use_huohao_sku_mb", &models::CommonIni::use_huohao_sku_mb},
      {"use_huohao_skc_mb", &models::CommonIni::use_huohao_skc_mb},
      {"use_variant_mb", &models::CommonIni::use_variant_mb},
      {"use_variant_size_replace", &models::CommonIni::use_variant_size_replace},
      {"use_qiniu_cos", &models::CommonIni::use_qiniu_cos},
      {"save_to_draft", &models::CommonIni::save_to_draft},
      {"first_sucai_image", &models::CommonIni::first_sucai_image},
      {"use_single_skc", &models::CommonIni::use_single_skc},
      {"first_skc_image", &models::CommonIni::first_skc_image},
  };
  // Every listed member is assigned, even when the page left its key out. The result is therefore
  // a complete form and not a set of changes to a stored record.
  for (const auto& [key, member] : integers) r.*member = ArgInt(args, key);
  const std::pair<const char*, std::string models::CommonIni::*> texts[] = {
      {"qiniu_appkey", &models::CommonIni::qiniu_appkey},
      {"qiniu_appsecret", &models::CommonIni::qiniu_appsecret},
      {"qiniu_imageurl", &models::CommonIni::qiniu_imageurl},
      {"gallery_type", &models::CommonIni::gallery_type},
  };
  for (const auto& [key, member] : texts) r.*member = ArgText(args, key);
  // These two members are int8_t, which the pointers in the integer table cannot address, so they
  // are read one by one.
  r.use_replace_title = ArgInt8(args, "use_replace_title");
  r.use_rand_lunbo = ArgInt8(args, "use_rand_lunbo");
}

// A credential from the form: the mask keeps the stored (sealed) value, anything else is sealed.
std::string SealedFromForm(const command::Context& ctx, const std::string& typed, const std::string& stored_sealed) {
  // If the mask comes back while nothing is stored, the empty stored value is kept and the
  // asterisks are never saved as a credential. An emptied field is not the mask, so it replaces
  // what was stored.
  return typed == kSecretMask ? stored_sealed : ctx.secrets.Seal(typed);
}

// An empty value stays empty, which lets the page tell a credential that was never set from one
// that is hidden.
std::string Masked(const std::string& secret) { return secret.empty() ? std::string() : kSecretMask; }

// Steps shared by both forms: the active shop, then the locked merge into its common_ini.
json SaveIntoCommonIni(App& app, const std::function<void(models::CommonIni&)>& apply) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  // The apply step runs inside SaveRecord's callback, on the record as it is read for this save.
  // Working on a copy loaded earlier could undo what the other form saved in between.
  auto failure = command::SaveRecord(
      app.ctx, command::kCommonIni, std::to_string(shop.shop_id), [&](const std::optional<nlohmann::json>& stored) {
        // A shop without a record starts from a default CommonIni, so the first save needs no
        // separate path.
        models::CommonIni record = stored ? models::CommonIniFromJson(*stored) : models::CommonIni{};
        apply(record);
        return models::ToJson(record);
      });
  if (failure == command::SaveFailure::Query) return Failed("保存配置失败");
  if (failure == command::SaveFailure::Write) return Failed("保存失败");
  return Succeeded("保存成功");
}

json SaveLocalUploadSettings(App& app, const MethodArgs& args) {
  // The form is read and checked in full before the stored record is opened, so a refused form
  // changes nothing.
  models::CommonIni form;
  ReadLocalUploadForm(args, form);
  if (form.use_qiniu_cos == 0 && form.publish_speed < 5) return Failed("普通发布方式,发布间隔必须大于6s");
  // The type is compared as text because the form field is a string. The mask is not empty, so a
  // token that is already stored passes this check without being typed again.
  if (form.gallery_type == "2" && form.qiniu_appkey.empty()) return Failed("聚合图床，必须填写token");
  return SaveIntoCommonIni(app, [&](models::CommonIni& record) {
    // These values must be copied out before the assignment below overwrites the whole record. A
    // new CommonIni member that this form does not edit has to be added both here and to the lines
    // that restore it, or each save would reset it.
    const std::string stored_key = record.qiniu_appkey, stored_secret = record.qiniu_appsecret;
    const int64_t yun_description = record.public_description_yun, yun_draft = record.save_to_draft_yun;
    const std::string bucket = record.qiniu_bucketname, method = record.method_name;
    const int64_t skc = record.use_huohao_skc;
    record = form;
    // Fields the form does not edit keep their stored values.
    record.public_description_yun = yun_description;
    record.save_to_draft_yun = yun_draft;
    record.qiniu_bucketname = bucket;
    record.method_name = method;
    record.use_huohao_skc = skc;
    // Until this point the record holds the credentials as the form sent them, either plain text
    // or the mask. These two assignments must come after the record is replaced, since otherwise
    // that text would be what gets saved.
    record.qiniu_appkey = SealedFromForm(app.ctx, form.qiniu_appkey, stored_key);
    record.qiniu_appsecret = SealedFromForm(app.ctx, form.qiniu_appsecret, stored_secret);
  });
}

json SaveUploadSettingsYun(App& app, const MethodArgs& args) {
  const int64_t description = ArgInt(args, "public_description_yun"), draft = ArgInt(args, "save_to_draft_yun");
  // Only two members of the stored record change, so everything the local-upload form saved
  // survives, sealed credentials included.
  return SaveIntoCommonIni(app, [&](models::CommonIni& record) {
    record.public_description_yun = description;
    record.save_to_draft_yun = draft;
  });
}

// Loads a record of the active shop; `present` turns the stored JSON into what the page gets.
json LoadShopRecord(App& app, const char* title, const char* missing_message,
                    const std::function<std::optional<std::string>(const std::string&)>& present) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  // Two levels are checked: the outer result tells whether the read worked, the inner optional
  // whether this shop has such a record. A shop that has never saved gets missing_message and not
  // a read error.
  auto value = command::LoadRecordValue(app.ctx, title, std::to_string(shop.shop_id));
  if (!value) return Failed("读取失败");
  if (!value->has_value()) return Failed(missing_message);
  // An empty optional from present means the stored text could not be used, and it is answered
  // like a failed read.
  std::optional<std::string> shown = present(**value);
  if (!shown) return Failed("读取失败");
  json answer = Succeeded("操作成功");
  // The settings travel as a string that contains JSON, not as a nested object, so the page has to
  // parse them itself.
  answer["savedSettings"] = *shown;
  return answer;
}

json LoadLocalUploadSettings(App& app, const MethodArgs&) {
  return LoadShopRecord(app, command::kCommonIni, "不存在",
                        [](const std::string& stored) -> std::optional<std::string> {
                          // With exceptions turned off, malformed text gives a discarded value
                          // instead of throwing, and the next line turns that into a failed read.
                          nlohmann::json parsed = nlohmann::json::parse(stored, nullptr, false);
                          if (parsed.is_discarded()) return std::nullopt;
                          models::CommonIni record = models::CommonIniFromJson(parsed);
                          // Credentials never go back to the page: it shows that one is set, not what it is.
                          record.qiniu_appkey = Masked(record.qiniu_appkey);
                          // The stored value is still sealed, but masking only asks whether it is
                          // empty, so nothing has to be unsealed to show the form.
                          record.qiniu_appsecret = Masked(record.qiniu_appsecret);
                          return models::ToJson(record).dump();
                        });
}

// The record of the last batch goes out exactly as stored, without parsing, so its content is not
// checked here.
json LoadLastPublicData(App& app, const MethodArgs&) {
  return LoadShopRecord(app, command::kPublicIni, "历史数据不存在",
                        [](const std::string& stored) -> std::optional<std::string> { return stored; });
}

}  // namespace

// SaveUploadSettings_yun and SaveLocalUploadSettings write to the same record of a shop, while
// LoadLastPublicData reads a separate one.
void RegisterUploadSettingsMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry,
             {
                 {"SaveLocalUploadSettings", SaveLocalUploadSettings},
                 {"SaveUploadSettings_yun", SaveUploadSettingsYun},
                 {"LoadLocalUploadSettings", LoadLocalUploadSettings},
                 {"LoadLastPublicData", LoadLastPublicData},
             });
}

}  // namespace quvix::app
