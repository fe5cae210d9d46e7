// Where the queue keeps its data in Redis.
#include "platform/queue/keys.h"

namespace quvix::platform::queue {

QueueKeys::QueueKeys(std::string_view queue_name) : name(queue_name) {
  const std::string base = "qx:{" + name + "}:";
  pending = base + "pending";
  active = base + "active";
  scheduled = base + "scheduled";
  retry = base + "retry";
  archived = base + "archived";
  paused = base + "paused";
  task_prefix = base + "t:";
  permit_prefix = base + "permit:";
}

}  // namespace quvix::platform::queue
