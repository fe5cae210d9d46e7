#include "platform/timer.h"

#include <exception>

#include <spdlog/spdlog.h>

namespace quvix::platform {

Timer::~Timer() { Stop(); }

void Timer::Every(std::string name, std::chrono::milliseconds period, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  threads_.emplace_back([this, name = std::move(name), period, job = std::move(job)] { Run(name, period, job); });
}

void Timer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void Timer::Run(const std::string& name, std::chrono::milliseconds period, const std::function<void()>& job) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now() + period;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
    }
    try {
      job();
    } catch (const std::exception& e) {
      spdlog::error("[Timer] {} 执行出错: {}", name, e.what());
    } catch (...) {
      spdlog::error("[Timer] {} 执行出错", name);
    }
    // Ticks that fell due during the run are skipped, not caught up.
    Clock::time_point now = Clock::now();
    do next += period;
    while (next <= now);
  }
}

}  // namespace quvix::platform
