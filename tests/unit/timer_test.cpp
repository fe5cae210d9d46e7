#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/timer.h"

namespace quvix::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Timer, SlowJobNeverOverlapsItselfAndSkipsTicks) {
  std::atomic<int> running{0}, max_running{0};
  std::mutex mutex;
  std::vector<Clock::duration> starts;
  const auto added = Clock::now();
  {
    Timer timer;
    timer.Every("slow", 100ms, [&] {
      int now_running = ++running;
      int seen = max_running.load();
      while (now_running > seen && !max_running.compare_exchange_weak(seen, now_running)) {
      }
      {
        std::lock_guard lock(mutex);
        starts.push_back(Clock::now() - added);
      }
      std::this_thread::sleep_for(250ms);
      --running;
    });
    std::this_thread::sleep_for(1150ms);
  }  // destruction stops the job and waits for the run in progress
  EXPECT_EQ(max_running.load(), 1);
  ASSERT_GE(starts.size(), 2u);
  // Eleven ticks fell due; a 250 ms run swallows the two after it, so at most four runs started.
  EXPECT_LE(starts.size(), 4u);
  EXPECT_GE(starts.front(), 100ms);  // first run one period after start
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 250ms);
}

TEST(Timer, FastJobRunsEveryPeriod) {
  std::atomic<int> runs{0};
  Timer timer;
  timer.Every("fast", 50ms, [&] { ++runs; });
  std::this_thread::sleep_for(530ms);
  timer.Stop();
  EXPECT_GE(runs.load(), 5);
  EXPECT_LE(runs.load(), 10);
}

TEST(Timer, AThrowingJobKeepsItsSchedule) {
  std::atomic<int> runs{0};
  Timer timer;
  timer.Every("throws", 40ms, [&] {
    ++runs;
    throw std::runtime_error("boom");
  });
  std::this_thread::sleep_for(300ms);
  timer.Stop();
  EXPECT_GE(runs.load(), 3);
}

}  // namespace
}  // namespace quvix::platform
