// The request pool starts threads only as jobs need them, never past its cap, and loses no job.
#include "platform/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <system_error>

namespace quvix::platform {
namespace {

using namespace std::chrono_literals;

// Jobs that hold their thread until the gate opens, counting how many have started and ended.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> started{0};
  std::atomic<int> finished{0};

  std::function<void()> Job() {
    return [this] {
      ++started;
      opened.wait();
      ++finished;
    };
  }
  bool WaitStarted(int count) {
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
      if (started >= count) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
};

TEST(GrowingThreadPool, StartsNoThreadBeforeTheFirstJob) {
  GrowingThreadPool pool(32);
  EXPECT_EQ(pool.thread_count(), 0u);
  Gate gate;
  pool.enqueue(gate.Job());
  ASSERT_TRUE(gate.WaitStarted(1));
  EXPECT_EQ(pool.thread_count(), 1u);
  gate.open.set_value();
}

TEST(GrowingThreadPool, GrowsToItsCapThenQueuesAndRunsEveryJob) {
  GrowingThreadPool pool(3);
  Gate gate;
  for (int i = 0; i < 5; ++i) pool.enqueue(gate.Job());
  ASSERT_TRUE(gate.WaitStarted(3));
  EXPECT_EQ(pool.thread_count(), 3u);
  EXPECT_EQ(gate.started, 3);  // the other two wait for a free thread
  gate.open.set_value();
  pool.shutdown();
  EXPECT_EQ(gate.finished, 5);
  EXPECT_EQ(gate.started, 5);
}

TEST(GrowingThreadPool, ShutdownRunsWhatIsQueuedAndTakesNothingAfter) {
  GrowingThreadPool pool(1);
  Gate gate;
  for (int i = 0; i < 4; ++i) pool.enqueue(gate.Job());
  ASSERT_TRUE(gate.WaitStarted(1));
  auto stopped = std::async(std::launch::async, [&] { pool.shutdown(); });
  gate.open.set_value();
  stopped.get();
  EXPECT_EQ(gate.finished, 4);
  pool.enqueue(gate.Job());
  EXPECT_EQ(gate.started, 4);
}

// A system that refuses new threads: the request is refused at once on the reserve thread, not
// left waiting and not the end of the process; once threads start again, jobs run as before.
TEST(GrowingThreadPool, AJobNoThreadCanTakeIsRunAsARefusal) {
  std::atomic<bool> refuse{false};
  GrowingThreadPool pool(8, [&](std::function<void()> body) {
    if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  });
  Gate gate;
  pool.enqueue(gate.Job());
  ASSERT_TRUE(gate.WaitStarted(1));

  refuse = true;
  std::promise<bool> refused;
  pool.enqueue([&] { refused.set_value(GrowingThreadPool::RefusingThisRequest()); });
  auto answer = refused.get_future();
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(answer.get());
  EXPECT_EQ(pool.thread_count(), 1u);

  refuse = false;
  std::promise<bool> served;
  pool.enqueue([&] { served.set_value(GrowingThreadPool::RefusingThisRequest()); });
  auto normal = served.get_future();
  ASSERT_EQ(normal.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(normal.get());
  gate.open.set_value();
}

}  // namespace
}  // namespace quvix::platform
