#pragma once
// The local catalogues of AI platforms and model channels: copied from the vendor service, listed
// for the settings screens, and the platform keys the user saves (sealed, never shown back).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/context.h"
#include "models/ai_records.h"
#include "vendor/catalogue.h"

namespace quvix::tools {

// The vendor service's lists; a transport error or a body that is not a JSON array of records
// gives an empty list.
std::vector<models::AiPlatform> QueryServerPtList(const command::Context& ctx);
std::vector<models::AiModelChannel> QueryServerBigmodelList(const command::Context& ctx);

struct CatalogueOutcome {
  int status = 1;
  std::string message;
};

// Insert what is not yet local, in the vendor's order; what is local is never changed, so keys
// the user entered survive. Copied keys are sealed like the ones the user enters.
CatalogueOutcome CopyPlatforms(const command::Context& ctx);
CatalogueOutcome CopyChannels(const command::Context& ctx);

// "文生", "图生", "图生图" for kinds 1, 2, 3, else "".
using vendor::KindName;

// Listed platforms with their listed channels (only kind 3, named "图生图 " + channel name, for
// the image side). A platform's key is never sent: only its mask. Empty when no platform is listed.
Result<nlohmann::ordered_json> ListPlatforms(const command::Context& ctx, bool image_side);

// A chosen channel as the settings tabs show it (savedsettings_*).
nlohmann::ordered_json ChannelSettingJson(const models::AiModelChannel& channel);

// Stores the platform's key (and secret, when given), sealed.
CatalogueOutcome SavePlatformKey(const command::Context& ctx, int64_t platform_number, const std::string& apikey,
                                 const std::optional<std::string>& apisecret);

}  // namespace quvix::tools
