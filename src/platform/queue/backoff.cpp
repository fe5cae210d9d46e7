// How long a failed task waits before its next try.
#include "platform/queue/backoff.h"

#include <algorithm>

namespace quvix::platform::queue {

std::chrono::milliseconds DefaultRetryDelay(int retried) {
  constexpr std::chrono::milliseconds kFirst{10'000};
  constexpr std::chrono::milliseconds kMax{3'600'000};
  const int doublings = std::clamp(retried, 0, 20);
  return std::min(kFirst * (int64_t{1} << doublings), kMax);
}

}  // namespace quvix::platform::queue
