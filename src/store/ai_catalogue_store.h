#pragma once
// The AI catalogue: platforms (fa_ai_pt) with their sealed keys, and model channels
// (fa_title_bigmodel). Keys are stored as the caller sealed them; this file never opens one.
//
// Model channels the seller adds by hand, for a model newer than the catalogue, live beside the
// catalogue's channels (so every screen and worker sees them) with numbers of their own, which a
// catalogue copy never reaches, so a copy keeps them.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/ai_records.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// The platform numbers and channel numbers already local, so a copy adds only the rest.
Result<std::set<int64_t>> LocalPlatformNumbers(platform::DbPool& db);
Result<std::set<int64_t>> LocalChannelNumbers(platform::DbPool& db);
// A platform copied from the catalogue; its keys must already be sealed.
Status InsertPlatform(platform::DbPool& db, const models::AiPlatform& platform, int64_t now);
Status InsertChannel(platform::DbPool& db, const models::AiModelChannel& channel);

// Listed platforms by number, and listed channels by row id (of one kind when given).
Result<std::vector<models::AiPlatform>> ListedPlatforms(platform::DbPool& db);
Result<std::vector<models::AiModelChannel>> ListedChannels(platform::DbPool& db, std::optional<int64_t> kind);

// Nothing when there is none.
Result<std::optional<models::AiPlatform>> FindPlatform(platform::DbPool& db, int64_t number);
// By catalogue number (what orders and settings keep), or by local row id (what the lists send).
Result<std::optional<models::AiModelChannel>> FindChannel(platform::DbPool& db, int64_t channel_id);
Result<std::optional<models::AiModelChannel>> FindChannelRow(platform::DbPool& db, int64_t id);
// The platform's key, and its secret when given; both sealed by the caller.
Status SetPlatformKeys(platform::DbPool& db, int64_t number, const std::string& sealed_key,
                       const std::optional<std::string>& sealed_secret, int64_t now);

// Hand-made channels are numbered from here on; catalogue numbers stay below.
inline constexpr int64_t kFirstHandMadeChannel = 1000000;

Result<std::vector<models::HandMadeChannel>> ListHandMadeChannels(platform::DbPool& db);
// A new channel (id 0) or the changed one; an error names what is wrong, in Chinese.
Result<int64_t> SaveHandMadeChannel(platform::DbPool& db, const models::HandMadeChannel& channel);
Status DeleteHandMadeChannel(platform::DbPool& db, int64_t id);

}  // namespace quvix::store
