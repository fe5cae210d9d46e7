#pragma once
// How many AI orders stand at each status, so each AI screen counts its own orders.
#include <cstdint>
#include <map>

#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// status → number of image orders (fa_image_ai_order).
Result<std::map<int64_t, int64_t>> CountImageOrdersByStatus(platform::DbPool& db);

}  // namespace quvix::store
