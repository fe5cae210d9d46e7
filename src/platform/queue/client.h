#pragma once
// Puts tasks into the queue. Cheap to create; holds no connection of its own.
#include "platform/kv.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::platform::queue {

class Client {
 public:
  explicit Client(Kv& kv) : kv_(kv) {}

  // A new random id is drawn for every task; the returned info carries it and the task's state
  // (pending, or scheduled until now + delay).
  Result<TaskInfo> Enqueue(const Task& task, const EnqueueOptions& options = {});

 private:
  Kv& kv_;
};

}  // namespace quvix::platform::queue
