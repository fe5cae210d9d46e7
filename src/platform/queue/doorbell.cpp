/*
 * Counts rings under a mutex, so a waiter that read the count before looking at the queues cannot
 * miss a ring that comes before its wait.
 */
#include "platform/queue/doorbell.h"

namespace quvix::platform::queue {

uint64_t Doorbell::Rings() {
  std::lock_guard lock(mutex_);
  return rings_;
}

void Doorbell::Ring() {
  {
    std::lock_guard lock(mutex_);
    ++rings_;
  }
  rung_.notify_all();
}

void Doorbell::Wait(uint64_t seen, std::chrono::milliseconds period) {
  std::unique_lock lock(mutex_);
  rung_.wait_for(lock, period, [&] { return rings_ != seen; });
}

Doorbell& TaskDoorbell() {
  static Doorbell doorbell;
  return doorbell;
}

}  // namespace quvix::platform::queue
