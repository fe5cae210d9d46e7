#pragma once
// Every state change of a task, each one Lua script run atomically in Redis, so a crash at any
// point leaves a task in exactly one place. Times are Redis's own clock (TIME), so processes on
// several machines agree on leases and ready times.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/kv.h"
#include "platform/queue/keys.h"
#include "platform/queue/outcome.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::platform::queue {

// Archived tasks are kept for inspection, but not for ever.
inline constexpr int64_t kArchiveMaxSize = 10000;
inline constexpr std::chrono::hours kArchiveMaxAge{24 * 90};

struct Enqueued {
  TaskState state = TaskState::Pending;
  int64_t ready_ms = 0;  // Unix ms
};

// Views of what Enqueue stores for one task.
struct NewTask {
  std::string_view id, payload;
  std::chrono::milliseconds delay{0};
};

// Tasks of one queue and type, with the same retry limit and timeout: these go to Redis once.
struct EnqueueChunk {
  QueueKeys keys;
  std::string_view type;
  int retry_limit = 0;
  std::chrono::seconds timeout{0};
  std::vector<NewTask> tasks;
};

struct Leased {
  Task task;
  std::chrono::seconds timeout{0};
  size_t order_index = 0;  // which entry of the order given to Dequeue it came from
  // Tasks of the same type and queue taken with it for a batch (TakeRequest::batches), the k-th
  // (from 0) leased to BatchToken(token, k).
  std::vector<Leased> batch;
};

// What a take asks for: the queues in the order to try, the lease's token and length; and the task
// types taken several at a time (type, how many more at most), no more than the queue's waiting
// tasks shared out over `workers`, so no worker is left idle while another holds a batch.
struct TakeRequest {
  std::vector<const QueueKeys*> order;
  std::string token;
  std::chrono::milliseconds lease{0};
  std::vector<std::pair<std::string, size_t>> batches;
  int workers = 1;
};

std::string BatchToken(std::string_view token, size_t k);

// A leased task ended together with others of its queue: by its finishing step (which leaves the
// permit to end it), or, without one, as a success.
struct Ending {
  std::string_view id, token;
  FinishingStep* step = nullptr;
};
struct Ended {
  Result<Reply> step = Reply{};
  bool permitted = false;  // the step let it end (always, without a step)
  bool done = false;       // it ended; false with permitted: its lease was no longer ours
};
struct EndedAndTaken {
  std::vector<Ended> ended;
  std::optional<Leased> next;
  std::string take_error;  // why nothing could be taken, when the take itself failed
};

enum class FailOutcome { Retried, Archived, LeaseLost };

struct Recovered {
  int64_t returned = 0;  // back to pending
  int64_t archived = 0;  // lost their lease too often
};

class Broker {
 public:
  explicit Broker(Kv& kv) : kv_(kv) {}

  Status Ping();

  // Each chunk is stored in one step, all chunks sent together; a taken id is an error and
  // stores nothing of its chunk. The first failed chunk's error is returned, others may be stored.
  Result<std::vector<std::vector<Enqueued>>> Enqueue(std::span<const EnqueueChunk> chunks);
  // One chunk sent on `stream`, after the stream's earlier commands; `each` sees every task's
  // outcome once the stream's replies are read.
  Status Enqueue(KvStream& stream, const EnqueueChunk& chunk, const std::function<void(const Enqueued&)>& each);

  // Takes the head of the first unpaused, non-empty queue in the order and leases it to the token
  // (with its batch, when its type is taken several at a time).
  Result<std::optional<Leased>> Dequeue(const TakeRequest& take);

  // Success: the task is deleted. False when the lease was no longer ours (nothing changed).
  Result<bool> Done(const QueueKeys& keys, std::string_view id, std::string_view token);

  // The ends of what a worker took (one task or a batch) in one round trip, each finishing step
  // (outcome.h) before its own end, which happens only when the step left its permit; then a take
  // (none when the order is empty). The steps' calls are used up.
  Result<EndedAndTaken> EndAllThenDequeue(const QueueKeys& keys, std::span<Ending> endings, const TakeRequest& take);

  // Failure: retry after `retry_delay` while retries are left, else archive.
  Result<FailOutcome> Fail(const QueueKeys& keys, std::string_view id, std::string_view token, std::string_view error,
                           std::chrono::milliseconds retry_delay);

  // Renews leases held as (id, token); answers the ids whose lease is no longer ours.
  Result<std::vector<std::string>> Extend(const QueueKeys& keys,
                                          const std::vector<std::pair<std::string, std::string>>& held,
                                          std::chrono::milliseconds lease);

  // Moves scheduled and retry tasks whose time has come to the tail of pending, for all the
  // queues in one round trip.
  Result<int64_t> Forward(std::span<const QueueKeys> queues);

  // Tasks whose lease expired (their worker died) go back to the head of pending; the
  // `max_lease_losses`-th loss archives the task instead.
  Result<Recovered> Recover(const QueueKeys& keys, int max_lease_losses);

 private:
  Kv& kv_;
};

}  // namespace quvix::platform::queue
