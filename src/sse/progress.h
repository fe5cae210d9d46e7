#pragma once
// One progress line for the screens: pushed onto sse_list, picked up by the broadcaster.
#include <string_view>

#include "platform/kv.h"

namespace quvix::sse {

// A failed push is logged, never fatal: progress is advice, the rows hold the truth.
void PushProgress(platform::Kv& kv, std::string_view line);

}  // namespace quvix::sse
