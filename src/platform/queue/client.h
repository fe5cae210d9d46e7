#pragma once
// Puts tasks into the queue. Cheap to create; holds no connection of its own.
#include <span>
#include <vector>

#include "platform/kv.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::platform::queue {

struct PlannedTask {
  Task task;
  EnqueueOptions options;
};

class Client {
 public:
  explicit Client(Kv& kv) : kv_(kv) {}

  // A new random id is drawn for every task; the returned info carries it and the task's state
  // (pending, or scheduled until now + delay).
  Result<TaskInfo> Enqueue(const Task& task, const EnqueueOptions& options = {});

  // Many tasks in one round trip, stored a few hundred at a time, each such part whole or not at
  // all. After an error other parts may be queued.
  Result<std::vector<TaskInfo>> EnqueueAll(std::span<const PlannedTask> planned);

  // As above, sent on `stream` after its earlier commands: Redis stores them while the caller
  // goes on, and they are queued only once the stream finishes without error.
  Status EnqueueAll(KvStream& stream, std::span<const PlannedTask> planned);

 private:
  Kv& kv_;
};

}  // namespace quvix::platform::queue
