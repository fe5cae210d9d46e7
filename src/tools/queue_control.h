#pragma once
// Pausing, resuming and clearing the local-upload queues, and re-planning waiting uploads.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "command/context.h"
#include "platform/queue/task.h"

namespace quvix::tools {

using platform::queue::TaskInfo;

// Deletes pending, scheduled, retry, archived and completed tasks, in that order; running tasks
// stay. The error names the failed step ("-----删除出错--1---" … "--5---") and the queue's error.
Status ClearQueue(platform::Kv& kv, std::string_view queue);
Status PauseQueue(platform::Kv& kv, std::string_view queue);
Status ResumeQueue_common(platform::Kv& kv, std::string_view queue);
// True when the queue exists and is not paused.
bool GetQueueRunningStatus(platform::Kv& kv, std::string_view queue);

// Every pending (respectively scheduled) task of a queue, read in pages of 100.
Result<std::vector<TaskInfo>> GetAllPendingTasksOptimized(platform::Kv& kv, std::string_view queue);
Result<std::vector<TaskInfo>> GetAllSkledTasksOptimized(platform::Kv& kv, std::string_view queue);

struct OrderedTasks {
  std::vector<TaskInfo> tasks;       // by group_index; undecodable payloads last
  std::map<int, int> rank_of_group;  // group_index → 1, 2, 3 … in ascending order
};
OrderedTasks mergeAndSortTasks(std::vector<TaskInfo> scheduled, const std::vector<TaskInfo>& pending);

// Spaces the waiting upload tasks out again from now: each group g × rank + 5 seconds ahead, with
// a new upload token per photo. Call while the queue is paused.
Status ResumeQueue_image(const command::Context& ctx, std::string_view queue, int64_t shop_id);

}  // namespace quvix::tools
