#pragma once
// Rung when tasks become pending in this process (an enqueue, due tasks moved, leases recovered):
// idle workers look at once instead of polling Redis often for work that has not come.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quvix::platform::queue {

class Doorbell {
 public:
  // How often it has rung; a waiter reads it before looking at the queues.
  uint64_t Rings();
  void Ring();
  // Returns once it rang after `seen`, or when `period` has passed.
  void Wait(uint64_t seen, std::chrono::milliseconds period);

 private:
  std::mutex mutex_;
  std::condition_variable rung_;
  uint64_t rings_ = 0;
};

// The process's one doorbell: producers and workers of every queue share it.
Doorbell& TaskDoorbell();

}  // namespace quvix::platform::queue
