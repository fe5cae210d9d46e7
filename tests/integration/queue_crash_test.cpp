// Crash safety: a worker process killed mid-task loses nothing. Its task comes back after the
// lease lapses and runs again elsewhere; a task that keeps killing its worker ends archived.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "integration/queue_helpers.h"
#include "platform/queue/broker.h"
#include "platform/queue/keys.h"

namespace quvix::testing {
namespace {

using platform::queue::Registry;
using platform::queue::Server;
using platform::queue::TaskState;

// A child process whose worker takes one task, reports its id through a pipe and hangs until it
// is killed. Fork happens before this process starts any thread of its own.
class DoomedWorker {
 public:
  explicit DoomedWorker(const std::string& queue) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int out = fds[1];
      Registry registry;
      registry.Register("work", [out](const platform::queue::Task& task, Clock::time_point) -> Status {
        const std::string line = task.id + "\n";
        if (write(out, line.data(), line.size()) < 0) _exit(3);
        for (;;) pause();
      });
      auto options = FastServer({{queue, 1}});
      options.timings.recover = 1h;  // only the parent recovers
      Server server(QueueKvOptions(), options, registry);
      if (!server.Start().ok()) _exit(2);
      for (;;) pause();
    }
    close(fds[1]);
    read_fd_ = fds[0];
  }
  ~DoomedWorker() {
    Kill();
    if (read_fd_ >= 0) close(read_fd_);
  }

  // The id of the task the child took, or empty if it took none in time.
  std::string TakenId() {
    std::string id;
    pollfd p{read_fd_, POLLIN, 0};
    while (poll(&p, 1, 10000) == 1) {
      char c;
      if (read(read_fd_, &c, 1) != 1 || c == '\n') break;
      id.push_back(c);
    }
    return id;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
};

class QueueCrash : public QueueTestBase {};

TEST_F(QueueCrash, TaskOfKilledWorkerRunsOnceMoreElsewhere) {
  const std::string queue = "crash";
  auto enqueued = client.Enqueue(MakeTask("work", R"({"photo":7})"), Options(queue, 0));
  ASSERT_TRUE(enqueued.ok()) << enqueued.error();

  DoomedWorker child(queue);
  ASSERT_EQ(child.TakenId(), enqueued->id);
  child.Kill();
  auto held = inspector.GetTaskInfo(queue, enqueued->id);
  ASSERT_TRUE(held.ok()) << held.error();
  EXPECT_EQ(held->state, TaskState::Active);  // still leased to the dead process

  RunLog log;
  int losses_seen = -1;
  Registry registry;
  registry.Register("work", [&](const platform::queue::Task& task, Clock::time_point) -> Status {
    auto info = inspector.GetTaskInfo(queue, task.id);
    losses_seen = info ? info->lease_losses : -1;
    log.Add(task);
    EXPECT_EQ(task.payload, R"({"photo":7})");
    return {};
  });
  Server server(QueueKvOptions(), FastServer({{queue, 1}}), registry);
  ASSERT_TRUE(server.Start().ok());
  ASSERT_TRUE(WaitUntil([&] { return log.size() == 1; })) << "the task never came back";
  ASSERT_TRUE(WaitUntil([&] { return KeysOf(queue).empty(); }));
  server.Stop();
  EXPECT_EQ(log.CountOf(enqueued->id), 1u);
  EXPECT_EQ(losses_seen, 1);
}

TEST_F(QueueCrash, TaskThatKeepsKillingItsWorkerIsArchivedOnTheThirdLoss) {
  const std::string queue = "poison";
  auto enqueued = client.Enqueue(MakeTask("work"), Options(queue, 25));
  ASSERT_TRUE(enqueued.ok()) << enqueued.error();
  platform::queue::Broker broker(kv);
  const platform::queue::QueueKeys keys(queue);
  for (int death = 1; death <= 3; ++death) {
    DoomedWorker child(queue);
    ASSERT_EQ(child.TakenId(), enqueued->id) << "death " << death;
    child.Kill();
    platform::queue::Recovered recovered;
    ASSERT_TRUE(WaitUntil([&] {
      auto r = broker.Recover(keys, 3);
      if (r) recovered = *r;
      return r && recovered.returned + recovered.archived == 1;
    })) << "death "
        << death;
    auto info = inspector.GetTaskInfo(queue, enqueued->id);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->lease_losses, death);
    EXPECT_EQ(info->retried, 0);  // lost leases are not retries
    EXPECT_EQ(info->state, death < 3 ? TaskState::Pending : TaskState::Archived) << "death " << death;
  }
  auto archived = inspector.ListTasks(queue, TaskState::Archived);
  ASSERT_TRUE(archived.ok());
  ASSERT_EQ(archived->size(), 1u);
  EXPECT_EQ(archived->front().last_error, "lease expired 3 times: its worker stopped before finishing it");
}

TEST_F(QueueCrash, SlowTaskKeepsItsLeaseWhileItRuns) {
  // The heartbeat renews the lease on its own clock, so a task running three leases long is
  // neither recovered nor run twice.
  const std::string queue = "slow";
  auto enqueued = client.Enqueue(MakeTask("work"), Options(queue, 0));
  ASSERT_TRUE(enqueued.ok());
  RunLog log;
  Registry registry;
  registry.Register("work", [&](const platform::queue::Task& task, Clock::time_point) -> Status {
    log.Add(task);
    std::this_thread::sleep_for(3 * FastTimings().lease);
    return {};
  });
  auto options = FastServer({{queue, 1}}, 2);
  Server server(QueueKvOptions(), options, registry);
  ASSERT_TRUE(server.Start().ok());
  ASSERT_TRUE(WaitUntil([&] { return KeysOf(queue).empty(); }));
  server.Stop();
  EXPECT_EQ(log.size(), 1u);
}

}  // namespace
}  // namespace quvix::testing
