// Periodic jobs that never overlap themselves.
#include "platform/timer.h"

#include <exception>

#include <spdlog/spdlog.h>

namespace quvix::platform {

namespace {

// Runs each periodic job on a thread of its own, so a slow job delays only itself. Run waits for a
// tick through WaitForTick, runs the job, then picks the next tick; the clock supplies the time
// and the waiting. Stop sets a flag under the mutex that the waiters check, wakes them and joins
// the threads.
class SteadyClock final : public TimerClock {
 public:
  time_point Now() override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline) override {
    wake.wait_until(lock, deadline);
  }
};

}  // namespace

TimerClock& TimerClock::Steady() {
  static SteadyClock clock;
  return clock;
}

Timer::~Timer() { Stop(); }

void Timer::Every(std::string name, std::chrono::milliseconds period, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  // The thread's lambda owns the name and job that Run takes by reference. After Stop the flag
  // stays set, so a job added then never runs.
  threads_.emplace_back([this, name = std::move(name), period, job = std::move(job)] { Run(name, period, job); });
}

void Timer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without the mutex, which WaitForTick needs in order to return. A job must not call
  // Stop, as its own thread is joined here.
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

bool Timer::WaitForTick(TimerClock::time_point next) {
  std::unique_lock lock(mutex_);
  while (!stopping_ && clock_.Now() < next) clock_.WaitUntil(lock, wake_, next);
  return !stopping_;
}

void Timer::Run(const std::string& name, std::chrono::milliseconds period, const std::function<void()>& job) {
  TimerClock::time_point next = clock_.Now() + period;
  while (WaitForTick(next)) {
    try {
      job();
    } catch (const std::exception& e) {
      spdlog::error("[Timer] {} 执行出错: {}", name, e.what());
    } catch (...) {
      spdlog::error("[Timer] {} 执行出错", name);
    }
    // Ticks that fell due during the run are skipped, not caught up.
    const TimerClock::time_point now = clock_.Now();
    // Steps along the original grid and counts on a positive period. With period 10 and a tick at
    // 10, a run ending at 35 moves next through 20 and 30 to 40.
    do next += period;
    while (next <= now);
  }
}

}  // namespace quvix::platform
