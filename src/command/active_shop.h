#pragma once
// The one shop the seller works on. Set only when a shop is switched on or off; every reader
// takes the id once at the start of its run.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace quvix::command {

class ActiveShop {
 public:
  int64_t id() const { return id_.load(); }
  std::string name() const {
    std::lock_guard lock(mutex_);
    return name_;
  }
  void Set(int64_t id, std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
    id_.store(id);
  }
  void ClearId() { id_.store(0); }

 private:
  std::atomic<int64_t> id_{0};
  mutable std::mutex mutex_;
  std::string name_;
};

ActiveShop& TheActiveShop();

}  // namespace quvix::command
