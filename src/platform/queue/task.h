#pragma once
// The records of the task queue: what producers enqueue, what processors receive and what the
// inspector reports.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quvix::platform::queue {

inline constexpr int kDefaultMaxRetry = 25;
inline constexpr std::chrono::seconds kDefaultTimeout{30 * 60};

// A unit of work. Producers fill type and payload; the queue fills the rest when it hands the
// task to a processor.
struct Task {
  std::string type;
  std::string payload;
  std::string id;
  std::string queue;
  int retry_limit = 0;
  int retried = 0;
};

struct EnqueueOptions {
  std::string queue;                   // empty: the task's type name
  std::chrono::milliseconds delay{0};  // time before the task becomes pending
  int max_retry = kDefaultMaxRetry;    // 0: the first error archives the task
  std::chrono::seconds timeout = kDefaultTimeout;
};

enum class TaskState { Pending, Active, Scheduled, Retry, Archived, Completed };
std::string_view StateName(TaskState state);

struct TaskInfo {
  std::string id;
  std::string queue;
  std::string type;
  std::string payload;
  TaskState state = TaskState::Pending;
  int retry_limit = 0;
  int retried = 0;
  int lease_losses = 0;  // times its worker vanished while holding it
  std::string last_error;
  std::chrono::seconds timeout{0};
  int64_t next_process_ms = 0;  // Unix ms: when a scheduled or retry task becomes pending
  int64_t archived_ms = 0;      // Unix ms: when an archived task was archived
};

// Errors about a queue or task that does not exist start with this text.
inline constexpr std::string_view kNotFound = "NOT_FOUND";
inline bool IsNotFound(std::string_view error) { return error.starts_with(kNotFound); }

}  // namespace quvix::platform::queue
