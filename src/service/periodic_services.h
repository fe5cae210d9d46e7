#pragma once
// The background services on the shared timer, each acting for the active shop only.
#include "command/context.h"
#include "platform/timer.h"

namespace quvix::service {

void StartPeriodicServices(platform::Timer& timer, const command::Context& ctx);

}  // namespace quvix::service
