// Puts tasks into the queue.
#include "platform/queue/client.h"

#include <algorithm>

#include "platform/queue/broker.h"
#include "platform/queue/doorbell.h"
#include "platform/queue/keys.h"
#include "platform/queue/task_id.h"

namespace quvix::platform::queue {

namespace {

// Redis runs one script at a time; this many tasks keep each run to a few milliseconds.
constexpr size_t kTasksPerScript = 500;

// A task whose options name no queue goes to the queue called after its type, so type "mail" with
// an empty queue lands in "mail".
std::string QueueOf(const PlannedTask& p) { return p.options.queue.empty() ? p.task.type : p.options.queue; }

TaskInfo Stored(const PlannedTask& p) {
  TaskInfo info;
  info.id = NewTaskId();
  info.queue = QueueOf(p);
  info.type = p.task.type;
  info.payload = p.task.payload;
  // A negative retry limit counts as 0, and a zero or negative timeout takes the default.
  info.retry_limit = std::max(0, p.options.max_retry);
  info.timeout = p.options.timeout.count() > 0 ? p.options.timeout : kDefaultTimeout;
  return info;
}

}  // namespace

Result<TaskInfo> Client::Enqueue(const Task& task, const EnqueueOptions& options) {
  const PlannedTask planned{task, options};
  auto enqueued = EnqueueAll(std::span(&planned, 1));
  if (!enqueued) return enqueued.failure();
  return std::move(enqueued->front());
}

namespace {

// Every type is checked before any info is built, so one empty type fails the whole call before
// anything is sent to Redis.
Result<std::vector<TaskInfo>> Infos(std::span<const PlannedTask> planned) {
  for (const PlannedTask& p : planned)
    if (p.task.type.empty()) return Fail("task type is empty");
  std::vector<TaskInfo> infos;
  infos.reserve(planned.size());
  for (const PlannedTask& p : planned) infos.push_back(Stored(p));
  return infos;
}

// Tasks stored in one chunk share their queue, type, retry limit and timeout.
bool SameChunk(const TaskInfo& a, const TaskInfo& b) {
  return a.queue == b.queue && a.type == b.type && a.retry_limit == b.retry_limit && a.timeout == b.timeout;
}

// One chunk per run of tasks alike, at most kTasksPerScript long.
std::vector<EnqueueChunk> Chunks(std::span<const PlannedTask> planned, const std::vector<TaskInfo>& infos) {
  // The chunks hold views into `planned` and `infos`, not copies, so both must stay alive and
  // unchanged while the chunks are used.
  std::vector<EnqueueChunk> chunks;
  for (size_t i = 0; i < planned.size(); ++i) {
    const TaskInfo& info = infos[i];
    // Only neighbours are compared: types A, A, B, A give three chunks, and 1200 tasks alike give
    // 500, 500 and 200. Testing i == 0 first keeps back() off an empty vector.
    if (i == 0 || chunks.back().tasks.size() == kTasksPerScript || !SameChunk(info, infos[i - 1]))
      chunks.push_back(EnqueueChunk{QueueKeys(info.queue), info.type, info.retry_limit, info.timeout, {}});
    // A negative delay is stored as 0.
    chunks.back().tasks.push_back(
        NewTask{info.id, planned[i].task.payload, std::max(planned[i].options.delay, std::chrono::milliseconds(0))});
  }
  return chunks;
}

}  // namespace

Result<std::vector<TaskInfo>> Client::EnqueueAll(std::span<const PlannedTask> planned) {
  auto infos = Infos(planned);
  if (!infos) return infos.failure();
  auto enqueued = Broker(kv_).Enqueue(Chunks(planned, *infos));
  if (!enqueued) return enqueued.failure();
  // Chunks keep the planned order, so one running index across all of them matches each outcome to
  // its info.
  size_t i = 0;
  bool pending = false;
  for (const auto& chunk : *enqueued)
    for (const Enqueued& e : chunk) {
      (*infos)[i].state = e.state;
      if (e.state == TaskState::Scheduled) (*infos)[i].next_process_ms = e.ready_ms;
      pending = pending || e.state == TaskState::Pending;
      ++i;
    }
  // One ring covers the whole call. Tasks that are only scheduled ring nothing here; the
  // maintenance loop rings once it has moved them to pending.
  if (pending) TaskDoorbell().Ring();
  return infos;
}

Status Client::EnqueueAll(KvStream& stream, std::span<const PlannedTask> planned) {
  auto infos = Infos(planned);
  if (!infos) return infos.failure();
  Broker broker(kv_);
  for (const EnqueueChunk& chunk : Chunks(planned, *infos)) {
    // Runs when the stream's replies are read, which may be after this method has returned, so it
    // captures nothing.
    Status sent = broker.Enqueue(stream, chunk, [](const Enqueued& e) {
      if (e.state == TaskState::Pending) TaskDoorbell().Ring();
    });
    if (!sent) return sent;
  }
  return {};
}

}  // namespace quvix::platform::queue
