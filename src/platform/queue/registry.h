#pragma once
// Processors looked up by task type name.
#include <chrono>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/queue/outcome.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::platform::queue {

// Runs one task. An error makes the task retry within its limit, then archive. The deadline is
// the task's timeout from the moment it was taken; delivery is at least once, so a processor must
// be safe to run twice for the same task.
using Processor = std::function<Outcome(const Task& task, std::chrono::steady_clock::time_point deadline)>;

// Runs several tasks of one type taken together, for work whose bookkeeping (a row read, a row
// written, a script run) costs as much as the work: done once for all. Answers one outcome per
// task, in order; each is recorded as a single task's would be.
using BatchProcessor =
    std::function<std::vector<Outcome>(std::span<const Task> tasks, std::chrono::steady_clock::time_point deadline)>;

struct BatchEntry {
  size_t most = 1;  // tasks taken together at most
  BatchProcessor run;
};

class Registry {
 public:
  // A second registration for the same type replaces the first.
  void Register(std::string type, Processor processor);
  // Tasks of the type are then taken up to `most` at a time, while others wait (a fair share).
  void RegisterBatch(std::string type, size_t most, BatchProcessor processor);
  const Processor* Find(std::string_view type) const;
  const BatchEntry* FindBatch(std::string_view type) const;
  // (type, how many more than one at most) for every batch type, as a take asks for them.
  std::vector<std::pair<std::string, size_t>> BatchLimits() const;
  bool empty() const { return processors_.empty() && batches_.empty(); }

 private:
  std::map<std::string, Processor, std::less<>> processors_;
  std::map<std::string, BatchEntry, std::less<>> batches_;
};

}  // namespace quvix::platform::queue
