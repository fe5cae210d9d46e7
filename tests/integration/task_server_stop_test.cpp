// A stop whose wait runs out while a task still runs: the program ends there, before anything the
// task uses is destroyed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "integration/queue_helpers.h"
#include "main/task_server.h"

namespace quvix::testing {
namespace {

// Stands for what a processor uses (the context, the pools): it tells when it is gone, and its
// destruction waits a while for a processor to trip over that.
class Watched {
 public:
  ~Watched() {
    alive_ = false;
    WaitUntil([this] { return tripped_.load(); }, 5s);
  }
  // Called by the processor: aborts the process as soon as the object is gone.
  void Use() {
    if (alive_) return;
    tripped_ = true;
    std::fputs("a task used an object destroyed at shutdown\n", stderr);
    std::abort();
  }

 private:
  std::atomic<bool> alive_{true};
  std::atomic<bool> tripped_{false};
};

class TaskServerStop : public QueueTestBase {};

TEST_F(TaskServerStop, TasksOutlastingTheWaitEndTheProcessBeforeAnythingIsDestroyed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto watched = std::make_unique<Watched>();
        std::atomic<bool> started{false};
        platform::queue::Registry registry;
        registry.Register("stuck", [&](const platform::queue::Task&, Clock::time_point) -> Status {
          started = true;
          for (;;) {
            watched->Use();
            std::this_thread::sleep_for(1ms);
          }
        });
        auto options = FastServer({{"stuck", 1}});
        options.timings.shutdown_wait = 200ms;
        platform::queue::Server server(QueueKvOptions(), options, registry);
        if (!server.Start().ok() || !client.Enqueue(MakeTask("stuck"), Options("stuck")).ok()) std::exit(2);
        if (!WaitUntil([&] { return started.load(); })) std::exit(3);
        app::StopTaskServer(server, 0);
        watched.reset();  // what the program's return from main does next
        std::exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quvix::testing
