#pragma once
// One AI model channel with its platform and the platform's opened credentials: what a title or
// image worker needs to call a provider. Keys are opened only here, right before a call, and the
// mask is the only form of a key that ever reaches the page.
#include <cstdint>
#include <string>
#include <string_view>

#include "command/context.h"
#include "platform/result.h"

namespace quvix::tools {

// Platform numbers the photo workers rely on.
inline constexpr int kPlatformArk = 7;           // Doubao (Volcengine Ark)
inline constexpr int kPlatformOpenAiCompat = 2;  // OpenAI-compatible

struct AiChannel {
  int64_t id = 0;          // local row id
  int64_t channel_id = 0;  // catalogue number; orders and settings refer to it
  int platform = 0;        // ptlx
  std::string platform_name;
  int kind = 0;  // lx: 1 text to title, 2 photo to title, 3 photo to photo
  std::string modelname;
  std::string apikey;     // opened
  std::string apisecret;  // opened
};

// Whether a new job may use channel_id: it is set, the channel and its platform exist, and the
// platform holds a key. The refusals are the job screens' ("请先设置大模型1" … "请先设置大模型apikey");
// a failed platform read is logged under log_tag.
Status CheckChannelReady(const command::Context& ctx, int64_t channel_id, std::string_view log_tag);

// The channel with catalogue number channel_id and its platform, keys opened. Errors name what is
// missing ("未找到模型通道", "未找到平台信息") or the database error; the key never appears in them.
Result<AiChannel> LoadChannelWithKey(const command::Context& ctx, int64_t channel_id);

// A provider may echo what it was sent: the key is masked out of its text before the text is
// stored, shown, logged or exported.
std::string WithoutKey(std::string text, std::string_view key);

// A key as the page may show it: "****" followed by at most its last 4 characters ("" stays "").
std::string MaskKey(std::string_view key);

}  // namespace quvix::tools
