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

// Where a Timer reads the time and how it waits for a tick. Tests give a clock they move by hand,
// so schedules are checked by counting runs, not by sleeping.
class TimerClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~TimerClock() = default;
  virtual time_point Now() = 0;
  // Blocks until `deadline` may have come or `wake` is notified; `lock` holds wake's mutex.
  // Spurious returns are allowed: the caller checks again.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline) = 0;

  // The machine's steady clock.
  static TimerClock& Steady();
};

class Timer {
 public:
  Timer() : Timer(TimerClock::Steady()) {}
  explicit Timer(TimerClock& clock) : clock_(clock) {}
  ~Timer();  // stops every job and waits for runs in progress
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void Every(std::string name, std::chrono::milliseconds period, std::function<void()> job);
  void Stop();

 private:
  void Run(const std::string& name, std::chrono::milliseconds period, const std::function<void()>& job);
  // False once the timer stops before `next` comes.
  bool WaitForTick(TimerClock::time_point next);

  TimerClock& clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quvix::platform
