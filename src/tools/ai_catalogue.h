#pragma once
// The local catalogues of AI platforms and model channels: copied from the vendor service, listed
// for the settings screens, and the platform keys the user saves (sealed, never shown back).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/context.h"
#include "vendor/catalogue.h"

namespace quvix::tools {

struct VendorPlatform {
  int64_t ptlx = 0;
  std::string ptname;
  std::string apikey;
  std::string apisecret;
  int64_t status = 0;
};

struct VendorChannel {
  int64_t lx = 0;
  int64_t ptlx = 0;
  int64_t channel_id = 0;
  std::string channel_name;
  std::string api_path;
  std::string modelname;
  std::string lxname;
  std::string remark;
  int64_t status = 0;
};

// The vendor service's lists; a transport error or a body that is not a JSON array of records
// gives an empty list.
std::vector<VendorPlatform> QueryServerPtList(const command::Context& ctx);
std::vector<VendorChannel> QueryServerBigmodelList(const command::Context& ctx);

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

// Stores the platform's key (and secret, when given), sealed.
CatalogueOutcome SavePlatformKey(const command::Context& ctx, int64_t ptlx, const std::string& apikey,
                                 const std::optional<std::string>& apisecret);

}  // namespace quvix::tools
