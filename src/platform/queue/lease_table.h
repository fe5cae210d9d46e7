#pragma once
// The leases this process holds, so the heartbeat can renew them apart from the processors.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quvix::platform::queue {

struct HeldLease {
  size_t queue_index = 0;
  std::string id;
  std::chrono::steady_clock::time_point deadline;
};

class LeaseTable {
 public:
  void Add(const std::string& token, HeldLease lease);
  void Remove(const std::string& token);
  // (token, lease) of every lease held now.
  std::vector<std::pair<std::string, HeldLease>> Snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, HeldLease> held_;
};

}  // namespace quvix::platform::queue
