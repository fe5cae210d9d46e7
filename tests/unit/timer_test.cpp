#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/timer.h"

namespace quvix::platform {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A clock that moves only when told. Moving it wakes the timer threads whose tick came; Idle
// waits until a number of them wait again for a tick still to come, so what ran can be counted.
class ManualClock final : public TimerClock {
 public:
  time_point Now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline) override {
    std::list<Sleeper>::iterator me;
    {
      std::lock_guard own(mutex_);
      if (now_ >= deadline) return;
      me = sleepers_.insert(sleepers_.end(), Sleeper{lock.mutex(), &wake, deadline});
    }
    changed_.notify_all();
    wake.wait(lock);  // the caller's mutex is held until here, so a wake-up cannot slip past
    std::lock_guard own(mutex_);
    sleepers_.erase(me);
  }

  void Advance(milliseconds by) {
    std::vector<Sleeper> due;
    {
      std::lock_guard lock(mutex_);
      now_ += by;
      for (const Sleeper& s : sleepers_)
        if (s.deadline <= now_) due.push_back(s);
    }
    for (const Sleeper& s : due) {
      { std::lock_guard sleeping(*s.mutex); }
      s.wake->notify_all();
    }
  }

  void AdvanceTo(milliseconds at) { Advance(at - Elapsed()); }
  milliseconds Elapsed() { return std::chrono::duration_cast<milliseconds>(Now() - time_point{}); }

  // True once `count` threads wait for a tick still to come (false after 5 s of real time).
  bool Idle(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] {
      size_t waiting = 0;
      for (const Sleeper& s : sleepers_) waiting += s.deadline > now_;
      return waiting == count;
    });
  }

 private:
  struct Sleeper {
    std::mutex* mutex;
    std::condition_variable* wake;
    time_point deadline;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  time_point now_{};
  std::list<Sleeper> sleepers_;
};

TEST(Timer, RunsOnItsGridWithoutOverlapOrCatchingUp) {
  struct Case {
    const char* name;
    milliseconds period;
    milliseconds run_takes;  // how far a run moves the clock
    bool throws;
    std::vector<milliseconds> moves;  // the clock is moved to each of these in turn
    std::vector<milliseconds> starts;
  };
  const std::vector<Case> cases{
      {"every period", 50ms, 0ms, false, {50ms, 100ms, 150ms, 200ms}, {50ms, 100ms, 150ms, 200ms}},
      {"first run one period after start", 100ms, 0ms, false, {99ms, 100ms, 199ms}, {100ms}},
      {"a slow run skips the ticks it covers",
       100ms,
       250ms,
       false,
       {100ms, 399ms, 400ms, 700ms},
       {100ms, 400ms, 700ms}},
      {"a late run keeps the grid", 100ms, 0ms, false, {100ms, 450ms, 499ms, 500ms}, {100ms, 450ms, 500ms}},
      {"a throwing job keeps its schedule", 40ms, 0ms, true, {40ms, 80ms, 120ms}, {40ms, 80ms, 120ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    std::mutex mutex;
    std::vector<milliseconds> starts;
    std::atomic<int> running{0}, overlapped{0};
    {
      Timer timer(clock);
      timer.Every(c.name, c.period, [&] {
        if (++running > 1) ++overlapped;
        {
          std::lock_guard lock(mutex);
          starts.push_back(clock.Elapsed());
        }
        clock.Advance(c.run_takes);
        --running;
        if (c.throws) throw std::runtime_error("boom");
      });
      ASSERT_TRUE(clock.Idle(1));
      for (milliseconds at : c.moves) {
        clock.AdvanceTo(at);
        ASSERT_TRUE(clock.Idle(1)) << "after " << at.count() << " ms";
      }
    }
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(overlapped.load(), 0);
  }
}

TEST(Timer, StopEndsJobsWaitingForTheirTick) {
  ManualClock clock;
  std::atomic<int> runs{0};
  Timer timer(clock);
  timer.Every("a", 1h, [&] { ++runs; });
  timer.Every("b", 2h, [&] { ++runs; });
  ASSERT_TRUE(clock.Idle(2));
  timer.Stop();  // returns without the clock moving
  EXPECT_TRUE(clock.Idle(0));
  clock.Advance(3h);
  EXPECT_EQ(runs.load(), 0);
}

TEST(Timer, RunsOnTheMachineClock) {
  std::atomic<int> runs{0};
  Timer timer;
  timer.Every("fast", 5ms, [&] { ++runs; });
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (runs < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  timer.Stop();
  EXPECT_GE(runs.load(), 3);
}

}  // namespace
}  // namespace quvix::platform
