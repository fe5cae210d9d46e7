// Reads a model channel and opens its platform's credentials for one provider call.
#include "tools/ai_channel.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "platform/log.h"
#include "store/ai_catalogue_store.h"

namespace quvix::tools {

namespace {

// Keys stored before sealing existed (or copied in clear by hand) are used as they are.
Result<std::string> OpenSecret(const command::Context& ctx, const std::string& stored) {
  // An empty value comes back as an empty success, so a platform without an apisecret still loads;
  // only text that looks sealed goes to Open.
  if (stored.empty() || !platform::SecretBox::LooksSealed(stored)) return stored;
  auto opened = ctx.secrets.Open(stored);
  if (!opened) return Fail("平台密钥无法解密,请重新保存APIKEY");
  return *opened;
}

}  // namespace

// FindChannel and FindPlatform answer in two layers: the outer test catches a failed read, the
// inner one a missing row. The digit ending the message tells the cases apart: 1 unset id, 2
// failed channel read, 3 no channel, 4 no platform. The key is only tested for being non-empty
// here; opening it can still fail later, in LoadChannelWithKey.
Status CheckChannelReady(const command::Context& ctx, int64_t channel_id, std::string_view log_tag) {
  if (channel_id == 0) return Fail("请先设置大模型1");
  auto channel = store::FindChannel(ctx.db, channel_id);
  if (!channel) return Fail("请先设置大模型2");
  if (!*channel) return Fail("请先设置大模型3");
  auto platform = store::FindPlatform(ctx.db, (*channel)->platform);
  if (!platform) {
    spdlog::error("{}读取平台信息失败: {}", log_tag, platform.error());
    return Fail("读取平台信息失败");
  }
  if (!*platform) return Fail("请先设置大模型4");
  if ((*platform)->apikey.empty()) return Fail("请先设置大模型apikey");
  return {};
}

Result<AiChannel> LoadChannelWithKey(const command::Context& ctx, int64_t channel_id) {
  auto found = store::FindChannel(ctx.db, channel_id);
  if (!found) return Prefixed("查询模型通道出错: ", found.failure());
  if (!*found) return Fail(ErrorKind::NotFound, "未找到模型通道");
  // Refers into found, which has to stay alive and unchanged until the fields are copied.
  const models::AiModelChannel& row = **found;
  auto platform = store::FindPlatform(ctx.db, row.platform);
  if (!platform) return Prefixed("查询模型通道出错: ", platform.failure());
  if (!*platform) return Fail(ErrorKind::NotFound, "未找到平台信息");
  AiChannel channel;
  channel.id = row.id;
  channel.channel_id = row.channel_id;
  channel.platform = static_cast<int>(row.platform);
  channel.platform_name = (*platform)->name;
  channel.kind = static_cast<int>(row.kind);
  channel.modelname = row.modelname;
  auto key = OpenSecret(ctx, (*platform)->apikey);
  if (!key) return key.failure();
  auto secret = OpenSecret(ctx, (*platform)->apisecret);
  if (!secret) return secret.failure();
  channel.apikey = std::move(*key);
  channel.apisecret = std::move(*secret);
  return channel;
}

std::string WithoutKey(std::string text, std::string_view key) {
  // An empty key would match at every position.
  if (key.empty()) return text;
  const std::string masked = platform::MaskSecret(key);
  // The search resumes after the inserted mask, so the mask is not scanned again and the loop ends
  // even if the mask contained the key.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + masked.size()))
    text.replace(at, key.size(), masked);
  return text;
}

std::string MaskKey(std::string_view key) {
  if (key.empty()) return "";
  // Never more than a quarter of a short key, never more than 4 characters.
  size_t shown = std::min<size_t>(4, key.size() / 4);
  // A 10-character key gives 10 / 4 = 2 and shows its last 2; from 16 characters on it is 4; below
  // 4 it is 0 and only the stars remain.
  return "****" + std::string(key.substr(key.size() - shown));
}

}  // namespace quvix::tools
