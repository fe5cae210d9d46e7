// Vendor catalogue copies and the platform/channel lists the AI settings screens read.
#include "tools/ai_catalogue.h"

#include <ctime>
#include <set>

#include <spdlog/spdlog.h>

#include "platform/http_client.h"
#include "store/ai_catalogue_store.h"
#include "tools/ai_channel.h"
#include "tools/erp_client.h"
#include "vendor/catalogue.h"
#include "vendor/service.h"

namespace quvix::tools {

namespace {

using json = nlohmann::json;

// The built-in service answers in process.
Result<std::pair<long, std::string>> AskVendor(const command::Context& ctx, const char* path, const std::string& form) {
  // The vendor setting holds either this marker or the base address that path is appended to. Both
  // ways return the same pair of status and body, so callers need not know which one answered.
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
  // Only a transport failure is a failure here; an HTTP error status comes back as an ordinary
  // pair.
  if (!response) return Fail(response.error());
  return std::pair<long, std::string>{response->status, response->body};
}

// POST form aa=1 to the vendor path; the records of the JSON array it answers, or none.
json VendorList(const command::Context& ctx, const char* path) {
  auto response = AskVendor(ctx, path, platform::FormEncode({{"aa", "1"}}));
  // A failed request, unreadable text and a non-array all end as an empty array with a warning in
  // the log. Callers see just an empty catalogue.
  if (!response) {
    spdlog::warn("[Tongbu] 服务端请求失败 {}: {}", path, response.error());
    return json::array();
  }
  // The body alone decides whether the answer is used; the HTTP status is only logged.
  json parsed = json::parse(response->second, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) {
    spdlog::warn("[Tongbu] 服务端返回无法解析 {} (HTTP {})", path, response->first);
    return json::array();
  }
  json records = json::array();
  // Items that are not objects are dropped one by one, so a stray value does not cost the rest of
  // the list.
  for (auto& item : parsed)
    if (item.is_object()) records.push_back(std::move(item));
  return records;
}

// Both catalogues read their records through these two helpers, so keys are looked up and
// converted the same way in each.
std::string Field(const json& record, const char* key) { return JsonText(FieldIgnoreCase(record, key)); }
int64_t Number(const json& record, const char* key) { return JsonInt(FieldIgnoreCase(record, key)); }

// The copy both catalogues share: skip what is local, insert the rest in the vendor's order.
template <typename Record>
CatalogueOutcome Copy(const command::Context& ctx, const std::vector<Record>& vendor,
                      Result<std::set<int64_t>> (*local_numbers)(platform::DbPool&), int64_t Record::*number,
                      Status (*insert)(const command::Context&, const Record&)) {
  // An empty list also stands for a failed request, so it must not be reported as a successful
  // copy.
  if (vendor.empty()) return {-1, "未读取到服务端数据"};
  auto local = local_numbers(ctx.db);
  if (!local) {
    spdlog::error("[Tongbu] 本地内容读取失败: {}", local.error());
    return {-1, "本地平台内容出错"};
  }
  for (const Record& record : vendor) {
    // The set insert both tests and records the number, so one the vendor repeats is inserted
    // once: with 1 and 2 local, the vendor's 2, 3, 3 adds a single 3.
    if (!local->insert(record.*number).second) continue;
    // The first failed insert ends the copy, and the rows before it are not undone here. A later
    // copy finds their numbers among the local ones and goes on with the rest.
    if (Status inserted = insert(ctx, record); !inserted) return {-1, "同步失败" + inserted.error()};
  }
  return {1, "同步成功"};
}

// Copied keys are sealed like the ones the user enters.
Status InsertPlatform(const command::Context& ctx, const models::AiPlatform& p) {
  // The record is const, so the keys are sealed in a copy. MaskedKey later opens what is stored
  // here.
  models::AiPlatform sealed = p;
  sealed.apikey = ctx.secrets.Seal(p.apikey);
  sealed.apisecret = ctx.secrets.Seal(p.apisecret);
  return store::InsertPlatform(ctx.db, sealed, ctx.clock.Now());
}

// Gives the store call the signature Copy expects. Unlike a platform, a channel is stored without
// sealing anything or passing a time.
Status InsertChannel(const command::Context& ctx, const models::AiModelChannel& c) {
  return store::InsertChannel(ctx.db, c);
}

// The stored key opened for its mask; one that no longer opens shows as unset.
std::string MaskedKey(const command::Context& ctx, const std::string& stored) {
  // An empty or unsealed value is masked as it stands; only a sealed one has to be opened first.
  if (stored.empty() || !platform::SecretBox::LooksSealed(stored)) return tools::MaskKey(stored);
  auto opened = ctx.secrets.Open(stored);
  return opened ? tools::MaskKey(*opened) : "";
}

}  // namespace

std::vector<models::AiPlatform> QueryServerPtList(const command::Context& ctx) {
  std::vector<models::AiPlatform> out;
  // The braces fill AiPlatform by member order, so moving a member there would silently put values
  // in the wrong place here.
  for (const json& r : VendorList(ctx, "/index/index/queryptlist"))
    out.push_back(
        {Number(r, "ptlx"), Field(r, "ptname"), Field(r, "apikey"), Field(r, "apisecret"), Number(r, "status")});
  return out;
}

std::vector<models::AiModelChannel> QueryServerBigmodelList(const command::Context& ctx) {
  std::vector<models::AiModelChannel> out;
  for (const json& r : VendorList(ctx, "/index/index/querybigmodellist")) {
    // The vendor's ptlx becomes platform, which ListPlatforms matches to a platform's number, and
    // lx becomes kind. The local id is not taken from the vendor; channel_id is what CopyChannels
    // compares.
    models::AiModelChannel c;
    c.channel_id = Number(r, "channel_id");
    c.channel_name = Field(r, "channel_name");
    c.api_path = Field(r, "api_path");
    c.platform = Number(r, "ptlx");
    c.kind = Number(r, "lx");
    c.modelname = Field(r, "modelname");
    c.remark = Field(r, "remark");
    c.status = Number(r, "status");
    out.push_back(std::move(c));
  }
  return out;
}

CatalogueOutcome CopyPlatforms(const command::Context& ctx) {
  // The member pointer tells Copy which field identifies a record. Copying only adds: a platform
  // already local keeps its name, keys and status even when the vendor's differ.
  return Copy(ctx, QueryServerPtList(ctx), store::LocalPlatformNumbers, &models::AiPlatform::number, InsertPlatform);
}

CatalogueOutcome CopyChannels(const command::Context& ctx) {
  return Copy(ctx, QueryServerBigmodelList(ctx), store::LocalChannelNumbers, &models::AiModelChannel::channel_id,
              InsertChannel);
}

// Reads platforms and channels once each and joins them in memory, keeping the order of both
// lists. If either read fails, no partial list is returned. ordered_json keeps the keys in the
// order written.
Result<nlohmann::ordered_json> ListPlatforms(const command::Context& ctx, bool image_side) {
  auto platforms = store::ListedPlatforms(ctx.db);
  if (!platforms) return platforms.failure();
  auto channels = store::ListedChannels(ctx.db, image_side ? std::optional<int64_t>(3) : std::nullopt);
  if (!channels) return channels.failure();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const models::AiPlatform& p : *platforms) {
    // Starts as null, and the first push_back turns it into an array. A platform without channels
    // therefore has null in bigmodels, not an empty array.
    nlohmann::ordered_json listed = nullptr;
    for (const models::AiModelChannel& c : *channels) {
      if (c.platform != p.number) continue;
      // The image side labels a channel with its own name, the other side with the name of its
      // kind.
      const std::string kind = image_side ? "图生图 " + c.channel_name : KindName(c.kind);
      listed.push_back({{"id", c.id},
                        {"channel_id", c.channel_id},
                        {"api_path", c.api_path},
                        {"ptlx", c.platform},
                        {"lx", c.kind},
                        {"modelname", c.modelname},
                        {"lxname", kind},
                        {"chanel_name", ""}});
    }
    // The key leaves only in the form MaskedKey gives, and apisecret is not listed at all.
    list.push_back({{"apikey", MaskedKey(ctx, p.apikey)},
                    {"ptlx", p.number},
                    {"ptname", p.name},
                    {"bigmodels", std::move(listed)}});
  }
  return list;
}

// Has the channel's params, which ListPlatforms leaves out, and none of the label fields added
// there.
nlohmann::ordered_json ChannelSettingJson(const models::AiModelChannel& c) {
  return {{"id", c.id},   {"channel_id", c.channel_id}, {"api_path", c.api_path}, {"ptlx", c.platform},
          {"lx", c.kind}, {"modelname", c.modelname},   {"params", c.params}};
}

CatalogueOutcome SavePlatformKey(const command::Context& ctx, int64_t platform_number, const std::string& apikey,
                                 const std::optional<std::string>& apisecret) {
  auto found = store::FindPlatform(ctx.db, platform_number);
  // The lookup has two layers: a failed query, then an empty optional for an unknown platform. The
  // failure must be tested first, as *found may only be read on success.
  if (!found) return {-1, "保存配置失败" + found.error()};
  if (!*found) return {-1, "保存失败,未找到平台信息"};
  // A secret that was not given stays nullopt, while an empty one is sealed like any other text,
  // so the store can tell the two apart.
  const std::optional<std::string> sealed_secret =
      apisecret ? std::optional<std::string>(ctx.secrets.Seal(*apisecret)) : std::nullopt;
  if (Status saved =
          store::SetPlatformKeys(ctx.db, platform_number, ctx.secrets.Seal(apikey), sealed_secret, ctx.clock.Now());
      !saved) {
    // The cause goes to the log only; the caller gets a short message without the database error,
    // unlike a failed lookup above.
    spdlog::error("[SaveApiKeySettings] 保存失败: {}", saved.error());
    return {-1, "保存失败"};
  }
  return {1, "保存成功"};
}

}  // namespace quvix::tools
