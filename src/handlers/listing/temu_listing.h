#pragma once
// Temu listings (full-managed, semi-managed and local shops): the quote's SKC and variant lists
// with the uploaded photos, new seller codes and, on request, the product's own sizes and prices.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "handlers/listing/listing_flow.h"

namespace quvix::handlers::listing {

using TemuInput = ListingInput;

// The listing record, or the line the product stops with. Progress lines of steps the product
// continues after are appended to `progress`.
Result<nlohmann::json> BuildTemuListing(const TemuInput& in, std::vector<std::string>& progress);

const ListingFamily& TemuFamily();

}  // namespace quvix::handlers::listing
