#pragma once
// Reads and controls queues: counts, pages of tasks, deletes, pause. Every operation on a queue
// into which nothing was ever enqueued fails with a NOT_FOUND error (see IsNotFound).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kv.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::platform::queue {

inline constexpr int kMaxPageSize = 100;

struct QueueInfo {
  std::string queue;
  int64_t pending = 0;
  int64_t active = 0;
  int64_t scheduled = 0;
  int64_t retry = 0;
  int64_t archived = 0;
  int64_t completed = 0;  // always 0: finished tasks are not kept
  bool paused = false;
};

class Inspector {
 public:
  explicit Inspector(Kv& kv) : kv_(kv) {}

  Result<std::vector<std::string>> Queues();
  Result<QueueInfo> GetQueueInfo(std::string_view queue);

  // Page `page` (from 1) of `page_size` tasks (at most kMaxPageSize) in the order they will run
  // (archived: oldest first). Completed lists are always empty.
  Result<std::vector<TaskInfo>> ListTasks(std::string_view queue, TaskState state, int page = 1,
                                          int page_size = kMaxPageSize);

  Result<TaskInfo> GetTaskInfo(std::string_view queue, std::string_view id);

  // A running task cannot be deleted; it ends on its own.
  Status DeleteTask(std::string_view queue, std::string_view id);
  // Deletes every task of one state (pending, scheduled, retry, archived or completed); running
  // tasks are left alone. Answers how many were deleted.
  Result<int64_t> DeleteAllTasks(std::string_view queue, TaskState state);

  // A paused queue hands out nothing; its scheduled tasks still become pending. Pausing a paused
  // queue, or resuming a running one, succeeds.
  Status PauseQueue(std::string_view queue);
  Status UnpauseQueue(std::string_view queue);
  Result<bool> IsPaused(std::string_view queue);

 private:
  Result<bool> PauseState(std::string_view queue, const char* action);
  Kv& kv_;
};

}  // namespace quvix::platform::queue
