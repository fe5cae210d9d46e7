// Reads and controls queues: counts, pages of tasks, deletes, pause.
#include "platform/queue/inspector.h"

#include <algorithm>
#include <charconv>

#include "platform/queue/keys.h"

namespace quvix::platform::queue {

namespace {

// The scripts answer a missing queue or task with a NOT_FOUND error reply; that is the one place
// its kind is read from the wire.
Error Classified(const Error& error) {
  // Only the message is tested, so an error may pass through here twice, as it does from
  // PauseState to PauseQueue.
  if (!IsNotFound(error.message)) return error;
  return Fail(ErrorKind::NotFound, error.message);
}

// Every inspector script starts with this check. KEYS[1] is the queue set, ARGV[1] the queue.
constexpr const char* kQueueMustExist = R"lua(
if redis.call('SISMEMBER', KEYS[1], ARGV[1]) == 0 then
  return redis.error_reply('NOT_FOUND: queue "' .. ARGV[1] .. '" does not exist')
end
)lua";

// The check returns early, so `body` runs only for a queue in the set. Enqueue adds the queue
// there, and an emptied queue still counts as existing.
std::string Checked(const char* body) { return std::string(kQueueMustExist) + body; }

// KEYS: queue set, pending, active, scheduled, retry, archived, paused. ARGV: queue.
Script info_script(Checked(R"lua(
return {redis.call('LLEN', KEYS[2]), redis.call('ZCARD', KEYS[3]), redis.call('ZCARD', KEYS[4]),
        redis.call('ZCARD', KEYS[5]), redis.call('ZCARD', KEYS[6]), redis.call('EXISTS', KEYS[7])}
)lua"));

// KEYS: queue set, index. ARGV: queue, 'list' or 'zset', start, stop, task prefix.
Script list_script(Checked(R"lua(
local ids, scores = {}, {}
if ARGV[2] == 'list' then
  ids = redis.call('LRANGE', KEYS[2], ARGV[3], ARGV[4])
else
  local r = redis.call('ZRANGE', KEYS[2], ARGV[3], ARGV[4], 'WITHSCORES')
  for i = 1, #r, 2 do
    ids[#ids + 1] = r[i]
    scores[#scores + 1] = r[i + 1]
  end
end
local out = {}
for i, id in ipairs(ids) do
  local f = redis.call('HMGET', ARGV[5] .. id, 'type', 'payload', 'retry', 'retried', 'timeout', 'error', 'lost')
  if f[1] then
    out[#out + 1] = {id, f[1], f[2] or '', f[3] or '0', f[4] or '0', f[5] or '0', f[6] or '', f[7] or '0',
                     scores[i] or '0'}
  end
end
return out
)lua"));

// KEYS: queue set, active, scheduled, retry, archived. ARGV: queue, id, task prefix.
// Answers {state, fields..., score}; a hash in no sorted set is pending.
Script task_script(Checked(R"lua(
local key = ARGV[3] .. ARGV[2]
local f = redis.call('HMGET', key, 'type', 'payload', 'retry', 'retried', 'timeout', 'error', 'lost')
if not f[1] then
  return redis.error_reply('NOT_FOUND: task "' .. ARGV[2] .. '" not found in queue "' .. ARGV[1] .. '"')
end
local state, score = 'pending', '0'
for i, name in ipairs({'active', 'scheduled', 'retry', 'archived'}) do
  local s = redis.call('ZSCORE', KEYS[i + 1], ARGV[2])
  if s then
    state, score = name, s
    break
  end
end
return {state, ARGV[2], f[1], f[2] or '', f[3] or '0', f[4] or '0', f[5] or '0', f[6] or '', f[7] or '0', score}
)lua"));

// KEYS: queue set, pending, active, scheduled, retry, archived. ARGV: queue, id, task prefix.
Script delete_task_script(Checked(R"lua(
if redis.call('ZSCORE', KEYS[3], ARGV[2]) then
  return redis.error_reply('FAILED_PRECONDITION: task "' .. ARGV[2] .. '" is running')
end
local removed = redis.call('LREM', KEYS[2], 0, ARGV[2])
for i = 4, 6 do
  if removed == 0 then removed = redis.call('ZREM', KEYS[i], ARGV[2]) end
end
if removed == 0 then
  return redis.error_reply('NOT_FOUND: task "' .. ARGV[2] .. '" not found in queue "' .. ARGV[1] .. '"')
end
redis.call('DEL', ARGV[3] .. ARGV[2])
return 1
)lua"));

// KEYS: queue set, index. ARGV: queue, 'list' or 'zset', task prefix, batch limit.
Script delete_all_script(Checked(R"lua(
local n = tonumber(ARGV[4])
local ids
if ARGV[2] == 'list' then
  ids = redis.call('LRANGE', KEYS[2], 0, n - 1)
  if #ids > 0 then redis.call('LTRIM', KEYS[2], #ids, -1) end
else
  ids = redis.call('ZRANGE', KEYS[2], 0, n - 1)
  if #ids > 0 then redis.call('ZREMRANGEBYRANK', KEYS[2], 0, #ids - 1) end
end
for _, id in ipairs(ids) do redis.call('DEL', ARGV[3] .. id) end
return #ids
)lua"));

// KEYS: queue set, paused. ARGV: queue, 'pause', 'unpause' or 'get'.
Script pause_script(Checked(R"lua(
if ARGV[2] == 'pause' then
  redis.call('SET', KEYS[2], '1')
elseif ARGV[2] == 'unpause' then
  redis.call('DEL', KEYS[2])
end
return redis.call('EXISTS', KEYS[2])
)lua"));

// Also the loop's end test in DeleteAllTasks: a batch smaller than this means the index has run
// out.
constexpr int64_t kDeleteBatch = 1000;

// Hash fields and scores arrive as text, counts as integers. Parsing stops at the first character
// that is not a digit, and text that is no number, or one too large, gives 0.
int64_t ToInt64(const Reply& r) {
  if (r.type == Reply::Type::Integer) return r.integer;
  int64_t value = 0;
  std::from_chars(r.str.data(), r.str.data() + r.str.size(), value);
  return value;
}

// id, type, payload, retry, retried, timeout, error, lost, score, starting at `at`.
TaskInfo ReadTask(const std::vector<Reply>& f, size_t at, std::string_view queue, TaskState state) {
  // Reads f[at] to f[at + 8] without a bounds check, so callers must check the reply's size first:
  // 9 elements from `at` 0 for a list entry, 10 from `at` 1 for a single task, whose first element
  // is the state.
  TaskInfo info;
  info.id = f[at].str;
  info.queue = std::string(queue);
  info.type = f[at + 1].str;
  info.payload = f[at + 2].str;
  info.state = state;
  info.retry_limit = static_cast<int>(ToInt64(f[at + 3]));
  info.retried = static_cast<int>(ToInt64(f[at + 4]));
  info.timeout = std::chrono::seconds(ToInt64(f[at + 5]));
  info.last_error = f[at + 6].str;
  info.lease_losses = static_cast<int>(ToInt64(f[at + 7]));
  const int64_t score = ToInt64(f[at + 8]);
  // What the score means depends on the set: the ready time for scheduled and retry, the time of
  // archiving for archived. For active tasks it is the lease expiry, which is not reported.
  if (state == TaskState::Scheduled || state == TaskState::Retry) info.next_process_ms = score;
  if (state == TaskState::Archived) info.archived_ms = score;
  return info;
}

// Where the ids of one state are kept. `kind` goes to the scripts as ARGV[2], where anything but
// 'list' is read as a sorted set, so it must match the key's real type.
struct Index {
  std::string key;
  const char* kind;
};

// Callers handle Completed before they come here, as no key holds such tasks; the failure at the
// end covers a caller that does not.
Result<Index> IndexOf(const QueueKeys& keys, TaskState state) {
  switch (state) {
    case TaskState::Pending: return Index{keys.pending, "list"};
    case TaskState::Active: return Index{keys.active, "zset"};
    case TaskState::Scheduled: return Index{keys.scheduled, "zset"};
    case TaskState::Retry: return Index{keys.retry, "zset"};
    case TaskState::Archived: return Index{keys.archived, "zset"};
    case TaskState::Completed: break;
  }
  return Fail("completed tasks are not kept");
}

}  // namespace

Result<std::vector<std::string>> Inspector::Queues() {
  auto reply = kv_.Command({"SMEMBERS", std::string(kAllQueuesKey)});
  if (!reply) return Classified(reply.failure());
  std::vector<std::string> names;
  for (const Reply& r : reply->elements) names.push_back(r.str);
  // SMEMBERS answers in no fixed order; sorting keeps the listing stable between calls.
  std::sort(names.begin(), names.end());
  return names;
}

Result<QueueInfo> Inspector::GetQueueInfo(std::string_view queue) {
  const QueueKeys k(queue);
  // All the counts come from one script run, so they describe the same moment and no task is
  // counted twice while moving between sets.
  auto reply =
      kv_.Eval(info_script,
               {std::string(kAllQueuesKey), k.pending, k.active, k.scheduled, k.retry, k.archived, k.paused}, {k.name});
  if (!reply) return Classified(reply.failure());
  const auto& e = reply->elements;
  if (e.size() != 6) return Fail("unexpected reply from Redis to queue info");
  // The elements follow the order in info_script: five counts, then EXISTS of the paused key as 1
  // or 0. The literal 0 is not read from Redis.
  return QueueInfo{k.name, e[0].integer, e[1].integer, e[2].integer, e[3].integer, e[4].integer, 0, e[5].integer == 1};
}

Result<std::vector<TaskInfo>> Inspector::ListTasks(std::string_view queue, TaskState state, int page, int page_size) {
  if (page < 1) return Fail("page numbers start at 1");
  // A page size out of range is pulled into it, so 0 becomes 1, while a page below 1 is an error.
  page_size = std::clamp(page_size, 1, kMaxPageSize);
  const QueueKeys k(queue);
  if (state == TaskState::Completed) {
    // Asked only for its existence check: an unknown queue gives an error here too, not an empty
    // list.
    auto info = GetQueueInfo(queue);
    if (!info) return Classified(info.failure());
    return std::vector<TaskInfo>{};
  }
  auto index = IndexOf(k, state);
  if (!index) return Classified(index.failure());
  // Widened before multiplying, so a high page number cannot overflow int. Page 3 of size 20
  // starts at 40 and ends at 59, as both LRANGE and ZRANGE include the stop index.
  const int64_t start = static_cast<int64_t>(page - 1) * page_size;
  auto reply =
      kv_.Eval(list_script, {std::string(kAllQueuesKey), index->key},
               {k.name, index->kind, std::to_string(start), std::to_string(start + page_size - 1), k.task_prefix});
  if (!reply) return Classified(reply.failure());
  std::vector<TaskInfo> tasks;
  tasks.reserve(reply->elements.size());
  // The script skips ids whose hash is gone, so a page can hold fewer than `page_size` tasks
  // without being the last.
  for (const Reply& r : reply->elements) {
    if (r.elements.size() != 9) return Fail("unexpected reply from Redis to task list");
    tasks.push_back(ReadTask(r.elements, 0, queue, state));
  }
  return tasks;
}

Result<TaskInfo> Inspector::GetTaskInfo(std::string_view queue, std::string_view id) {
  const QueueKeys k(queue);
  auto reply = kv_.Eval(task_script, {std::string(kAllQueuesKey), k.active, k.scheduled, k.retry, k.archived},
                        {k.name, std::string(id), k.task_prefix});
  if (!reply) return Classified(reply.failure());
  const auto& e = reply->elements;
  if (e.size() != 10) return Fail("unexpected reply from Redis to task info");
  // The script names the state in text, which must equal StateName for the match; 'pending' is not
  // in the loop and keeps this default.
  TaskState state = TaskState::Pending;
  for (TaskState s : {TaskState::Active, TaskState::Scheduled, TaskState::Retry, TaskState::Archived})
    if (e[0].str == StateName(s)) state = s;
  return ReadTask(e, 1, queue, state);
}

Status Inspector::DeleteTask(std::string_view queue, std::string_view id) {
  const QueueKeys k(queue);
  // The test for a running task and the removal share one script, so no worker can take the task
  // between them. The script looks in pending first, then in the scheduled, retry and archived
  // sets, and deletes the hash only after an index entry was removed.
  auto reply =
      kv_.Eval(delete_task_script, {std::string(kAllQueuesKey), k.pending, k.active, k.scheduled, k.retry, k.archived},
               {k.name, std::string(id), k.task_prefix});
  if (!reply) return Classified(reply.failure());
  return {};
}

Result<int64_t> Inspector::DeleteAllTasks(std::string_view queue, TaskState state) {
  // A running task's hash holds the lease that its worker's Done or Fail is checked against.
  if (state == TaskState::Active) return Fail("running tasks cannot be deleted");
  const QueueKeys k(queue);
  if (state == TaskState::Completed) {
    auto info = GetQueueInfo(queue);
    if (!info) return Classified(info.failure());
    return int64_t{0};
  }
  auto index = IndexOf(k, state);
  if (!index) return Classified(index.failure());
  // In batches, so one call never blocks Redis for long; each batch is atomic.
  int64_t total = 0;
  // With 2,500 tasks the batches are 1000, 1000 and 500; exactly 2,000 need a third call that
  // answers 0. Tasks added between batches can be deleted as well, and after an error the earlier
  // batches stay deleted.
  for (;;) {
    auto reply = kv_.Eval(delete_all_script, {std::string(kAllQueuesKey), index->key},
                          {k.name, index->kind, k.task_prefix, std::to_string(kDeleteBatch)});
    if (!reply) return Classified(reply.failure());
    total += reply->integer;
    if (reply->integer < kDeleteBatch) return total;
  }
}

Result<bool> Inspector::PauseState(std::string_view queue, const char* action) {
  const QueueKeys k(queue);
  // Answers whether the queue is paused after the action. 'get' matches neither branch of the
  // script and so only reads; pausing or unpausing twice changes nothing more.
  auto reply = kv_.Eval(pause_script, {std::string(kAllQueuesKey), k.paused}, {k.name, action});
  if (!reply) return Classified(reply.failure());
  return reply->integer == 1;
}

// Pausing only stops the take of new tasks: enqueues and due tasks still reach pending, and
// running tasks can finish.
Status Inspector::PauseQueue(std::string_view queue) {
  auto r = PauseState(queue, "pause");
  if (!r) return Classified(r.failure());
  return {};
}

Status Inspector::UnpauseQueue(std::string_view queue) {
  auto r = PauseState(queue, "unpause");
  if (!r) return Classified(r.failure());
  return {};
}

// An unknown queue is an error here, not false.
Result<bool> Inspector::IsPaused(std::string_view queue) { return PauseState(queue, "get"); }

}  // namespace quvix::platform::queue
