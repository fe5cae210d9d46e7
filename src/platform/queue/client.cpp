#include "platform/queue/client.h"

#include <algorithm>

#include "platform/queue/broker.h"
#include "platform/queue/keys.h"
#include "platform/queue/task_id.h"

namespace quvix::platform::queue {

Result<TaskInfo> Client::Enqueue(const Task& task, const EnqueueOptions& options) {
  if (task.type.empty()) return Fail("task type is empty");
  const std::string queue_name = options.queue.empty() ? task.type : options.queue;
  Task stored = task;
  stored.id = NewTaskId();
  stored.queue = queue_name;
  stored.retry_limit = std::max(0, options.max_retry);
  stored.retried = 0;
  const auto timeout = options.timeout.count() > 0 ? options.timeout : kDefaultTimeout;
  auto enqueued = Broker(kv_).Enqueue(QueueKeys(queue_name), stored, timeout,
                                      std::max(options.delay, std::chrono::milliseconds(0)));
  if (!enqueued) return Error{enqueued.error()};
  TaskInfo info;
  info.id = std::move(stored.id);
  info.queue = queue_name;
  info.type = task.type;
  info.payload = task.payload;
  info.state = enqueued->state;
  info.retry_limit = stored.retry_limit;
  info.timeout = timeout;
  if (info.state == TaskState::Scheduled) info.next_process_ms = enqueued->ready_ms;
  return info;
}

}  // namespace quvix::platform::queue
