#pragma once
// Periodic jobs that never overlap themselves. Ticks fall at start + k × period; the first run is
// one period after the job is added, and a run still going when a tick falls due makes that tick
// be skipped.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quvix::platform {

class Timer {
 public:
  Timer() = default;
  ~Timer();  // stops every job and waits for runs in progress
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void Every(std::string name, std::chrono::milliseconds period, std::function<void()> job);
  void Stop();

 private:
  void Run(const std::string& name, std::chrono::milliseconds period, const std::function<void()>& job);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quvix::platform
