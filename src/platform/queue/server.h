#pragma once
// The worker pool: `concurrency` workers take tasks from weighted queues and run their
// processors, a heartbeat thread renews the leases of running tasks, and a maintenance thread
// forwards due scheduled and retry tasks and returns tasks of dead workers to pending.
// Redis errors never stop it: every thread waits and tries again, so it rides out a restart.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kv.h"
#include "platform/queue/registry.h"
#include "platform/result.h"

namespace quvix::platform::queue {

struct ServerTimings {
  std::chrono::milliseconds lease{30'000};       // how long a taken task stays ours without renewal
  std::chrono::milliseconds heartbeat{5'000};    // lease renewal period
  std::chrono::milliseconds recover{15'000};     // period of the look for expired leases
  std::chrono::milliseconds forward{500};        // period of moving due tasks to pending
  std::chrono::milliseconds idle_poll{1'000};    // longest wait between looks at empty queues (work
                                                 // arriving in this process wakes them at once)
  std::chrono::milliseconds error_pause{1'000};  // wait after a Redis error
  std::chrono::milliseconds shutdown_wait{8'000};
};

struct ServerOptions {
  int concurrency = 3;
  std::vector<std::pair<std::string, int>> queues;  // name and weight (at least 1)
  ServerTimings timings;
  std::function<std::chrono::milliseconds(int retried)> retry_delay;  // empty: DefaultRetryDelay
  int max_lease_losses = 3;                                           // a task whose worker died this often is archived
};

struct Engine;

class Server {
 public:
  Server(KvOptions redis, ServerOptions options, Registry registry);
  ~Server();  // Stop()
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Checks the settings and that Redis answers, then starts the threads.
  Status Start();
  // Stops taking tasks and waits up to shutdown_wait for running ones; true when every worker
  // has returned. False: a processor still runs on its own thread, using whatever its closure
  // refers to, so the owner must not destroy that (the program ends at once instead). Its
  // lease lapses and the task is handed out again after a restart.
  bool Stop();

 private:
  std::shared_ptr<Engine> engine_;
  std::vector<std::thread> workers_;
  std::vector<std::thread> helpers_;
  bool started_ = false;
};

}  // namespace quvix::platform::queue
