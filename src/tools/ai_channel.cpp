// Reads a model channel and opens its platform's credentials for one provider call.
#include "tools/ai_channel.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "platform/log.h"

namespace quvix::tools {

namespace {

// Keys stored before sealing existed (or copied in clear by hand) are used as they are.
Result<std::string> OpenSecret(const command::Context& ctx, const std::string& stored) {
  if (stored.empty() || !platform::SecretBox::LooksSealed(stored)) return stored;
  auto opened = ctx.secrets.Open(stored);
  if (!opened) return Fail("平台密钥无法解密,请重新保存APIKEY");
  return *opened;
}

}  // namespace

Status CheckChannelReady(const command::Context& ctx, int64_t channel_id, std::string_view log_tag) {
  if (channel_id == 0) return Fail("请先设置大模型1");
  auto channel = ctx.db.Query("SELECT ptlx FROM fa_title_bigmodel WHERE channel_id = ? LIMIT 1", {channel_id});
  if (!channel) return Fail("请先设置大模型2");
  if (channel->empty()) return Fail("请先设置大模型3");
  auto platform = ctx.db.Query("SELECT apikey FROM fa_ai_pt WHERE ptlx = ? LIMIT 1", {channel->front().Int("ptlx")});
  if (!platform) {
    spdlog::error("{}读取平台信息失败: {}", log_tag, platform.error());
    return Fail("读取平台信息失败");
  }
  if (platform->empty()) return Fail("请先设置大模型4");
  if (platform->front().Text("apikey").empty()) return Fail("请先设置大模型apikey");
  return {};
}

Result<AiChannel> LoadChannelWithKey(const command::Context& ctx, int64_t channel_id) {
  auto rows = ctx.db.Query(
      "SELECT b.id, b.channel_id, b.ptlx, b.lx, b.modelname, p.ptname, p.apikey, p.apisecret, "
      "p.ptlx AS platform_found FROM fa_title_bigmodel b LEFT JOIN fa_ai_pt p ON p.ptlx = b.ptlx "
      "WHERE b.channel_id = ? LIMIT 1",
      {channel_id});
  if (!rows) return Fail(ErrorKind::Transient, "查询模型通道出错: " + rows.error());
  if (rows->empty()) return Fail(ErrorKind::NotFound, "未找到模型通道");
  const platform::Row& row = rows->front();
  if (row.Text("platform_found").empty()) return Fail(ErrorKind::NotFound, "未找到平台信息");
  AiChannel channel;
  channel.id = row.Int("id");
  channel.channel_id = row.Int("channel_id");
  channel.ptlx = static_cast<int>(row.Int("ptlx"));
  channel.ptname = row.Text("ptname");
  channel.lx = static_cast<int>(row.Int("lx"));
  channel.modelname = row.Text("modelname");
  auto key = OpenSecret(ctx, row.Text("apikey"));
  if (!key) return Fail(key.error());
  auto secret = OpenSecret(ctx, row.Text("apisecret"));
  if (!secret) return Fail(secret.error());
  channel.apikey = std::move(*key);
  channel.apisecret = std::move(*secret);
  return channel;
}

std::string WithoutKey(std::string text, std::string_view key) {
  if (key.empty()) return text;
  const std::string masked = platform::MaskSecret(key);
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + masked.size()))
    text.replace(at, key.size(), masked);
  return text;
}

std::string MaskKey(std::string_view key) {
  if (key.empty()) return "";
  // Never more than a quarter of a short key, never more than 4 characters.
  size_t shown = std::min<size_t>(4, key.size() / 4);
  return "****" + std::string(key.substr(key.size() - shown));
}

}  // namespace quvix::tools
