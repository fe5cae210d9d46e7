#pragma once
// The last shared step: the record as a one-entry ZIP in a multipart POST, then the verdict
// written to the product task, IMAGE_DEL_SET and the progress lines.
#include <string_view>

#include <nlohmann/json.hpp>

#include "handlers/listing/listing_flow.h"
#include "platform/result.h"

namespace quvix::handlers::listing {

// An error asks the queue to run the task again: the request never left.
Status SubmitListing(const ListingRun& run, const ListingFamily& family, std::string_view endpoint,
                     const nlohmann::json& record);

}  // namespace quvix::handlers::listing
