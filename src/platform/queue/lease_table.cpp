// The leases this process holds, so the heartbeat can renew them apart from the processors.
#include "platform/queue/lease_table.h"

namespace quvix::platform::queue {

void LeaseTable::Add(const std::string& token, HeldLease lease) {
  std::lock_guard lock(mutex_);
  held_[token] = std::move(lease);
}

void LeaseTable::Remove(const std::string& token) {
  std::lock_guard lock(mutex_);
  held_.erase(token);
}

std::vector<std::pair<std::string, HeldLease>> LeaseTable::Snapshot() const {
  std::lock_guard lock(mutex_);
  return {held_.begin(), held_.end()};
}

}  // namespace quvix::platform::queue
