#pragma once
// How long a failed task waits before its next try.
#include <chrono>

namespace quvix::platform::queue {

// Delay before the next run of a task that failed after `retried` earlier retries: 10 s doubling
// with each retry, at most one hour (25 retries span about 18 hours).
std::chrono::milliseconds DefaultRetryDelay(int retried);

}  // namespace quvix::platform::queue
