// Vendor catalogue copies and the platform/channel lists the AI settings screens read.
#include "tools/ai_catalogue.h"

#include <ctime>
#include <set>

#include <spdlog/spdlog.h>

#include "tools/ai_channel.h"
#include "platform/http_client.h"
#include "tools/erp_client.h"
#include "vendor/catalogue.h"
#include "vendor/service.h"

namespace quvix::tools {

namespace {

using json = nlohmann::json;

// The built-in service answers in process.
Result<std::pair<long, std::string>> AskVendor(const command::Context& ctx, const char* path, const std::string& form) {
  if (ctx.settings.endpoints.vendor == vendor::kBuiltIn) {
    const vendor::VendorAnswer answer = vendor::AnswerBuiltIn(ctx.settings.endpoints.vendor_catalogue, path, form);
    return std::pair<long, std::string>{answer.status, answer.body};
  }
  platform::HttpRequest request;
  request.method = "POST";
  request.url = ctx.settings.endpoints.vendor + path;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = form;
  request.connect_timeout_s = ctx.settings.http.connect_s;
  request.timeout_s = ctx.settings.http.total_s;
  auto response = platform::Perform(request);
  if (!response) return Fail(response.error());
  return std::pair<long, std::string>{response->status, response->body};
}

// POST form aa=1 to the vendor path; the records of the JSON array it answers, or none.
json VendorList(const command::Context& ctx, const char* path) {
  auto response = AskVendor(ctx, path, platform::FormEncode({{"aa", "1"}}));
  if (!response) {
    spdlog::warn("[Tongbu] 服务端请求失败 {}: {}", path, response.error());
    return json::array();
  }
  json parsed = json::parse(response->second, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) {
    spdlog::warn("[Tongbu] 服务端返回无法解析 {} (HTTP {})", path, response->first);
    return json::array();
  }
  json records = json::array();
  for (auto& item : parsed)
    if (item.is_object()) records.push_back(std::move(item));
  return records;
}

std::string Field(const json& record, const char* key) { return JsonText(FieldIgnoreCase(record, key)); }
int64_t Number(const json& record, const char* key) { return JsonInt(FieldIgnoreCase(record, key)); }

// The numbers already local in `column` of `table` (rows with key_column > 0).
Result<std::set<int64_t>> LocalNumbers(const command::Context& ctx, const char* table, const char* column,
                                       const char* key_column) {
  auto rows = ctx.db.Query(std::string("SELECT ") + column + " AS n FROM " + table + " WHERE " + key_column + " > 0");
  if (!rows) return Fail(rows.error());
  std::set<int64_t> numbers;
  for (const auto& row : *rows) numbers.insert(row.Int("n"));
  return numbers;
}

// The copy both catalogues share: read the vendor list, skip what is local, insert the rest.
template <typename Record>
CatalogueOutcome Copy(const command::Context& ctx, const std::vector<Record>& vendor, const char* table,
                      const char* number_column, const char* key_column, int64_t Record::*number,
                      platform::Fields (*fields)(const command::Context&, const Record&)) {
  if (vendor.empty()) return {-1, "未读取到服务端数据"};
  auto local = LocalNumbers(ctx, table, number_column, key_column);
  if (!local) {
    spdlog::error("[Tongbu] 本地内容读取失败: {}", local.error());
    return {-1, "本地平台内容出错"};
  }
  for (const Record& record : vendor) {
    if (!local->insert(record.*number).second) continue;
    if (auto inserted = ctx.db.Insert(table, fields(ctx, record)); !inserted) return {-1, "同步失败" + inserted.error()};
  }
  return {1, "同步成功"};
}

platform::Fields PlatformFields(const command::Context& ctx, const VendorPlatform& p) {
  return {{"ptlx", p.ptlx},
          {"ptname", p.ptname},
          {"apikey", ctx.secrets.Seal(p.apikey)},
          {"apisecret", ctx.secrets.Seal(p.apisecret)},
          {"status", p.status},
          {"update_time", static_cast<int64_t>(ctx.clock.Now())}};
}

platform::Fields ChannelFields(const command::Context&, const VendorChannel& c) {
  return {{"lx", c.lx},         {"ptlx", c.ptlx},     {"channel_id", c.channel_id}, {"api_path", c.api_path},
          {"channel_name", c.channel_name}, {"status", c.status}, {"remark", c.remark}, {"modelname", c.modelname}};
}

// The stored key opened for its mask; one that no longer opens shows as unset.
std::string MaskedKey(const command::Context& ctx, const std::string& stored) {
  if (stored.empty() || !platform::SecretBox::LooksSealed(stored)) return tools::MaskKey(stored);
  auto opened = ctx.secrets.Open(stored);
  return opened ? tools::MaskKey(*opened) : "";
}

}  // namespace

std::vector<VendorPlatform> QueryServerPtList(const command::Context& ctx) {
  std::vector<VendorPlatform> out;
  for (const json& r : VendorList(ctx, "/index/index/queryptlist"))
    out.push_back({Number(r, "ptlx"), Field(r, "ptname"), Field(r, "apikey"), Field(r, "apisecret"), Number(r, "status")});
  return out;
}

std::vector<VendorChannel> QueryServerBigmodelList(const command::Context& ctx) {
  std::vector<VendorChannel> out;
  for (const json& r : VendorList(ctx, "/index/index/querybigmodellist"))
    out.push_back({Number(r, "lx"), Number(r, "ptlx"), Number(r, "channel_id"), Field(r, "channel_name"),
                   Field(r, "api_path"), Field(r, "modelname"), Field(r, "lxname"), Field(r, "remark"),
                   Number(r, "status")});
  return out;
}

CatalogueOutcome CopyPlatforms(const command::Context& ctx) {
  return Copy(ctx, QueryServerPtList(ctx), "fa_ai_pt", "ptlx", "ptlx", &VendorPlatform::ptlx, PlatformFields);
}

CatalogueOutcome CopyChannels(const command::Context& ctx) {
  return Copy(ctx, QueryServerBigmodelList(ctx), "fa_title_bigmodel", "channel_id", "id", &VendorChannel::channel_id,
              ChannelFields);
}

Result<nlohmann::ordered_json> ListPlatforms(const command::Context& ctx, bool image_side) {
  auto platforms = ctx.db.Query("SELECT ptlx, ptname, apikey FROM fa_ai_pt WHERE status = 1 ORDER BY ptlx");
  if (!platforms) return Fail(platforms.error());
  auto channels = ctx.db.Query(
      std::string("SELECT id, channel_id, api_path, ptlx, lx, modelname, channel_name FROM fa_title_bigmodel "
                  "WHERE status = 1") +
      (image_side ? " AND lx = 3" : "") + " ORDER BY id");
  if (!channels) return Fail(channels.error());
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& p : *platforms) {
    nlohmann::ordered_json models = nullptr;
    for (const auto& c : *channels) {
      if (c.Int("ptlx") != p.Int("ptlx")) continue;
      const std::string kind = image_side ? "图生图 " + c.Text("channel_name") : KindName(c.Int("lx"));
      models.push_back({{"id", c.Int("id")},
                        {"channel_id", c.Int("channel_id")},
                        {"api_path", c.Text("api_path")},
                        {"ptlx", c.Int("ptlx")},
                        {"lx", c.Int("lx")},
                        {"modelname", c.Text("modelname")},
                        {"lxname", kind},
                        {"chanel_name", ""}});
    }
    list.push_back({{"apikey", MaskedKey(ctx, p.Text("apikey"))},
                    {"ptlx", p.Int("ptlx")},
                    {"ptname", p.Text("ptname")},
                    {"bigmodels", std::move(models)}});
  }
  return list;
}

CatalogueOutcome SavePlatformKey(const command::Context& ctx, int64_t ptlx, const std::string& apikey,
                                 const std::optional<std::string>& apisecret) {
  auto found = ctx.db.Query("SELECT ptlx FROM fa_ai_pt WHERE ptlx = ? LIMIT 1", {ptlx});
  if (!found) return {-1, "保存配置失败" + found.error()};
  if (found->empty()) return {-1, "保存失败,未找到平台信息"};
  platform::Fields fields{{"apikey", ctx.secrets.Seal(apikey)}};
  if (apisecret) fields.emplace_back("apisecret", ctx.secrets.Seal(*apisecret));
  fields.emplace_back("update_time", static_cast<int64_t>(ctx.clock.Now()));
  if (auto updated = ctx.db.Update("fa_ai_pt", fields, "ptlx = ?", {ptlx}); !updated) {
    spdlog::error("[SaveApiKeySettings] 保存失败: {}", updated.error());
    return {-1, "保存失败"};
  }
  return {1, "保存成功"};
}

}  // namespace quvix::tools
