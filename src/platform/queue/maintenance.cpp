// Forwarder and recoverer: due scheduled and retry tasks become pending (paused queues too), and
// tasks whose lease expired because their process died go back to pending.
#include <spdlog/spdlog.h>

#include "platform/queue/doorbell.h"
#include "platform/queue/engine.h"

namespace quvix::platform::queue {

void RunMaintenance(Engine& engine) {
  ErrorStreak forward_errors("转移到期任务");
  ErrorStreak recover_errors("回收租约过期任务");
  const auto& timings = engine.options.timings;
  auto next_recover = std::chrono::steady_clock::now() + timings.recover;
  do {
    if (auto moved = engine.broker.Forward(engine.queues); !moved) {
      forward_errors.Failed(moved.error());
    } else {
      forward_errors.Succeeded();
      if (*moved > 0) TaskDoorbell().Ring();
    }
    if (std::chrono::steady_clock::now() < next_recover) continue;
    next_recover = std::chrono::steady_clock::now() + timings.recover;
    for (const QueueKeys& keys : engine.queues) {
      auto recovered = engine.broker.Recover(keys, engine.options.max_lease_losses);
      if (!recovered) {
        recover_errors.Failed(recovered.error());
        continue;
      }
      recover_errors.Succeeded();
      if (recovered->returned > 0) {
        TaskDoorbell().Ring();
        spdlog::warn("【TaskQueue】队列 {}: {} 个任务的租约已过期，已放回待处理", keys.name, recovered->returned);
      }
      if (recovered->archived > 0)
        spdlog::error("【TaskQueue】队列 {}: {} 个任务多次租约过期，已归档", keys.name, recovered->archived);
    }
  } while (!engine.WaitFor(timings.forward));
}

}  // namespace quvix::platform::queue
