#pragma once
// The album check: pictures of accepted listings found on album page 1 of the active shop are
// handed to the del_image worker, which decides when they may go.
#include <cstdint>

#include "command/context.h"

namespace quvix::service {

// One pass of pullserverimagelogicService for the active shop (0: nothing to do).
void PullServerImagePass(const command::Context& ctx, int64_t active_shop_id);

}  // namespace quvix::service
