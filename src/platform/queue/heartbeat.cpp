// Renews the leases of running tasks on its own clock, so a slow processor keeps its task and
// only a dead process loses it. A task past its deadline is no longer renewed: its lease lapses
// and the recoverer hands it out again.
#include <map>
#include <set>

#include <spdlog/spdlog.h>

#include "platform/queue/engine.h"

namespace quvix::platform::queue {

void RunHeartbeat(Engine& engine) {
  ErrorStreak errors("续租");
  std::set<std::string> overdue;  // tokens already reported
  while (!engine.WaitFor(engine.options.timings.heartbeat)) {
    const auto now = std::chrono::steady_clock::now();
    std::map<size_t, std::vector<std::pair<std::string, std::string>>> by_queue;
    std::set<std::string> held;
    for (auto& [token, lease] : engine.leases.Snapshot()) {
      held.insert(token);
      if (lease.deadline <= now) {
        if (overdue.insert(token).second) spdlog::warn("【TaskQueue】任务 {} 超过运行时限，不再续租", lease.id);
        continue;
      }
      by_queue[lease.queue_index].emplace_back(lease.id, token);
    }
    std::erase_if(overdue, [&](const std::string& t) { return !held.contains(t); });
    for (const auto& [index, leases] : by_queue) {
      auto lost = engine.broker.Extend(engine.queues[index], leases, engine.options.timings.lease);
      if (!lost) {
        errors.Failed(lost.error());
        continue;
      }
      errors.Succeeded();
      for (const auto& id : *lost) spdlog::warn("【TaskQueue】任务 {} 的租约已失效，它可能被重新执行", id);
    }
  }
}

}  // namespace quvix::platform::queue
