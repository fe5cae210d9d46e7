#pragma once
// Where the queue keeps its data in Redis. Every key of a queue shares the "{name}" hash tag, so
// a script touching one queue stays in one slot.
//   qx:queues               set of queue names (a queue exists once something was enqueued)
//   qx:{q}:pending          list of task ids ready to run, head first
//   qx:{q}:active           zset id -> lease expiry (Unix ms)
//   qx:{q}:scheduled        zset id -> ready time (Unix ms)
//   qx:{q}:retry            zset id -> ready time (Unix ms)
//   qx:{q}:archived         zset id -> archive time (Unix ms)
//   qx:{q}:paused           string, present while the queue is paused
//   qx:{q}:t:<id>           hash: type, payload, retry, retried, timeout, error, lost, lease
//   qx:{q}:permit:<lease>   string, briefly: a task's finishing step lets its success end it
// A task id is in exactly one of the indexes; its hash is deleted with its last index entry.
#include <string>
#include <string_view>

namespace quvix::platform::queue {

inline constexpr std::string_view kAllQueuesKey = "qx:queues";

struct QueueKeys {
  explicit QueueKeys(std::string_view queue_name);

  std::string name;
  std::string pending;
  std::string active;
  std::string scheduled;
  std::string retry;
  std::string archived;
  std::string paused;
  std::string task_prefix;
  std::string permit_prefix;

  std::string Task(std::string_view id) const { return task_prefix + std::string(id); }
  std::string Permit(std::string_view lease_token) const { return permit_prefix + std::string(lease_token); }
};

}  // namespace quvix::platform::queue
