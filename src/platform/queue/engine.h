#pragma once
// What the threads of one Server share. Held by shared_ptr, so a worker stuck in a processor
// past shutdown can outlive the Server object safely.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kv.h"
#include "platform/queue/broker.h"
#include "platform/queue/keys.h"
#include "platform/queue/lease_table.h"
#include "platform/queue/queue_picker.h"
#include "platform/queue/registry.h"
#include "platform/queue/server.h"

namespace quvix::platform::queue {

struct Engine {
  Engine(KvOptions redis, ServerOptions server_options, Registry processors);

  // Sleeps up to `period`; true when the server is stopping.
  bool WaitFor(std::chrono::milliseconds period);
  bool Stopping();
  void RequestStop();

  Kv kv;
  Broker broker{kv};
  ServerOptions options;
  Registry registry;
  std::vector<QueueKeys> queues;
  QueuePicker picker;
  LeaseTable leases;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  int busy_workers = 0;  // worker threads not yet finished
};

// Logs the first Redis error of a run of failures and the recovery after it, not every retry.
class ErrorStreak {
 public:
  explicit ErrorStreak(std::string what) : what_(std::move(what)) {}
  void Failed(std::string_view error);
  void Succeeded();

 private:
  std::string what_;
  bool failing_ = false;
};

void RunWorker(Engine& engine, int worker_index);
void RunHeartbeat(Engine& engine);
void RunMaintenance(Engine& engine);

}  // namespace quvix::platform::queue
