// The records of the task queue: what producers enqueue, what processors receive and what the
// inspector reports.
#include "platform/queue/task.h"

namespace quvix::platform::queue {

std::string_view StateName(TaskState state) {
  switch (state) {
    case TaskState::Pending: return "pending";
    case TaskState::Active: return "active";
    case TaskState::Scheduled: return "scheduled";
    case TaskState::Retry: return "retry";
    case TaskState::Archived: return "archived";
    case TaskState::Completed: return "completed";
  }
  return "unknown";
}

}  // namespace quvix::platform::queue
