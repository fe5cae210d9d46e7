#pragma once
// Processors looked up by task type name.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/queue/outcome.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::platform::queue {

// Runs one task. An error makes the task retry within its limit, then archive. The deadline is
// the task's timeout from the moment it was taken; delivery is at least once, so a processor must
// be safe to run twice for the same task.
using Processor = std::function<Outcome(const Task& task, std::chrono::steady_clock::time_point deadline)>;

class Registry {
 public:
  // A second registration for the same type replaces the first.
  void Register(std::string type, Processor processor);
  const Processor* Find(std::string_view type) const;
  bool empty() const { return processors_.empty(); }

 private:
  std::map<std::string, Processor, std::less<>> processors_;
};

}  // namespace quvix::platform::queue
