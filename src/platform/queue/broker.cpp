// Every state change of a task, each one Lua script run atomically in Redis, so a crash at any
// point leaves a task in exactly one place.
#include "platform/queue/broker.h"

#include <charconv>

namespace quvix::platform::queue {

namespace {

// Shared by the scripts below: Redis's clock in ms, and archiving with trimming (a trimmed task
// loses its hash together with its archive entry).
constexpr const char* kPrelude = R"lua(
local function now_ms()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local function archive(archived, prefix, id, now, max_size, max_age_ms)
  redis.call('ZADD', archived, now, id)
  local old = redis.call('ZRANGEBYSCORE', archived, '-inf', now - max_age_ms, 'LIMIT', 0, 100)
  for _, o in ipairs(old) do
    redis.call('ZREM', archived, o)
    redis.call('DEL', prefix .. o)
  end
  local excess = redis.call('ZCARD', archived) - max_size
  if excess > 0 then
    for _, o in ipairs(redis.call('ZRANGE', archived, 0, excess - 1)) do
      redis.call('ZREM', archived, o)
      redis.call('DEL', prefix .. o)
    end
  end
end
)lua";

std::string WithPrelude(const char* body) { return std::string(kPrelude) + body; }

// KEYS: pending, scheduled, queue set. ARGV: queue, task prefix, the tasks' type, retry and
// timeout s, then per task id, payload, delay ms. Ids are random UUIDs drawn by the client, so they
// are not looked up. The index entries come before the hashes, each kind in one command: a script
// stopped by an error keeps what it wrote, and an index entry without its hash is dropped when
// taken, while a hash without an entry would never be. Returns each task's ready time (0: pending
// now). Numbers reach Redis as texts, since Lua's number formatting is slow.
Script enqueue_script(WithPrelude(R"lua(
local n = (#ARGV - 5) / 3
local now = now_ms()
local ready, pending, scheduled = {}, {}, {}
for i = 0, n - 1 do
  local b = 5 + i * 3
  local id, delay = ARGV[b + 1], tonumber(ARGV[b + 3])
  if delay <= 0 then
    ready[i + 1] = 0
    pending[#pending + 1] = id
  else
    ready[i + 1] = now + delay
    scheduled[#scheduled + 1] = string.format('%d', ready[i + 1])
    scheduled[#scheduled + 1] = id
  end
end
redis.call('SADD', KEYS[3], ARGV[1])
if #pending > 0 then redis.call('RPUSH', KEYS[1], unpack(pending)) end
if #scheduled > 0 then redis.call('ZADD', KEYS[2], unpack(scheduled)) end
local prefix, type, retry, timeout = ARGV[2], ARGV[3], ARGV[4], ARGV[5]
for i = 0, n - 1 do
  local b = 5 + i * 3
  redis.call('HSET', prefix .. ARGV[b + 1], 'type', type, 'payload', ARGV[b + 2], 'retry', retry, 'retried', '0',
             'timeout', timeout)
end
return ready
)lua"));

// Takes the head of the first unpaused, non-empty queue. Its KEYS from kbase + 1 are (pending,
// paused, active) per queue in the order to try; its ARGV from abase + 1 are lease ms, token, the
// task prefix per queue, then the batch types: their count, (type, most more) each, and the
// workers sharing the queues. A pending id without its hash (never expected) is dropped.
// A task of a batch type comes with more of its type from the head of its queue: at most `most`,
// and no more than the waiting tasks over the workers; the k-th is leased to token .. ':' .. k.
// One of another type stays at the head for the next take.
constexpr const char* kTake = R"lua(
local function lease(key, id, active, lease_ms, token)
  redis.call('HSET', key, 'lease', token)
  redis.call('ZADD', active, now_ms() + lease_ms, id)
end
local function batch_most(type, from)
  for j = 0, tonumber(ARGV[from]) - 1 do
    if ARGV[from + 1 + j * 2] == type then return tonumber(ARGV[from + 2 + j * 2]), tonumber(ARGV[#ARGV]) end
  end
  return 0, 1
end
local function take_more(pending, active, prefix, type, abase, from)
  local most, workers = batch_most(type, from)
  local n = math.min(most, math.floor(redis.call('LLEN', pending) / workers))
  local more = {}
  while #more < n do
    local id = redis.call('LPOP', pending)
    if not id then break end
    local key = prefix .. id
    local f = redis.call('HMGET', key, 'type', 'payload', 'retry', 'retried', 'timeout')
    if f[1] == type then
      lease(key, id, active, tonumber(ARGV[abase + 1]), ARGV[abase + 2] .. ':' .. #more)
      more[#more + 1] = {id, f[1], f[2], f[3], f[4], f[5]}
    elseif f[1] then
      redis.call('LPUSH', pending, id)
      break
    end
  end
  return more
end
local function take(kbase, abase)
  local n = (#KEYS - kbase) / 3
  for i = 0, n - 1 do
    local pending, paused, active = KEYS[kbase + i * 3 + 1], KEYS[kbase + i * 3 + 2], KEYS[kbase + i * 3 + 3]
    if redis.call('EXISTS', paused) == 0 then
      while true do
        local id = redis.call('LPOP', pending)
        if not id then break end
        local prefix = ARGV[abase + 3 + i]
        local key = prefix .. id
        local f = redis.call('HMGET', key, 'type', 'payload', 'retry', 'retried', 'timeout')
        if f[1] then
          lease(key, id, active, tonumber(ARGV[abase + 1]), ARGV[abase + 2])
          return {i, id, f[1], f[2], f[3], f[4], f[5], take_more(pending, active, prefix, f[1], abase, abase + 3 + n)}
        end
      end
    end
  end
  return false
end
)lua";

Script dequeue_script(WithPrelude(kTake) + "return take(0, 0)");

// A task's success: deleted when the lease is still ours (1), else nothing changes (0). KEYS from
// kbase + 1: active, task hash. ARGV: id, token.
constexpr const char* kDone = R"lua(
local function done(kbase)
  if redis.call('HGET', KEYS[kbase + 2], 'lease') ~= ARGV[2] then return 0 end
  redis.call('ZREM', KEYS[kbase + 1], ARGV[1])
  redis.call('DEL', KEYS[kbase + 2])
  return 1
end
)lua";

// After a finishing step, KEYS[1] is the permit it may have left, used up here; without it
// nothing changes and -1 answers.
constexpr const char* kPermitted = "if redis.call('DEL', KEYS[1]) == 0 then return ";

Script done_script(std::string(kDone) + "return done(0)");
Script permitted_done_script(std::string(kDone) + kPermitted + "-1 end return done(1)");

// KEYS: active, task hash, retry, archived. ARGV: id, token, error, delay ms, task prefix,
// archive max size, archive max age ms.
Script fail_script(WithPrelude(R"lua(
if redis.call('HGET', KEYS[2], 'lease') ~= ARGV[2] then return -1 end
redis.call('ZREM', KEYS[1], ARGV[1])
redis.call('HDEL', KEYS[2], 'lease')
local now = now_ms()
local f = redis.call('HMGET', KEYS[2], 'retry', 'retried')
local limit, retried = tonumber(f[1]) or 0, tonumber(f[2]) or 0
if retried < limit then
  redis.call('HSET', KEYS[2], 'retried', retried + 1, 'error', ARGV[3])
  redis.call('ZADD', KEYS[3], now + tonumber(ARGV[4]), ARGV[1])
  return 0
end
redis.call('HSET', KEYS[2], 'error', ARGV[3])
archive(KEYS[4], ARGV[5], ARGV[1], now, tonumber(ARGV[6]), tonumber(ARGV[7]))
return 1
)lua"));

// KEYS: active. ARGV: lease ms, task prefix, then id, token pairs.
Script extend_script(WithPrelude(R"lua(
local expiry = now_ms() + tonumber(ARGV[1])
local lost = {}
for i = 3, #ARGV, 2 do
  if redis.call('HGET', ARGV[2] .. ARGV[i], 'lease') == ARGV[i + 1] then
    redis.call('ZADD', KEYS[1], 'XX', expiry, ARGV[i])
  else
    table.insert(lost, ARGV[i])
  end
end
return lost
)lua"));

// KEYS: scheduled, retry, pending of each queue in turn. ARGV: batch limit. Answers the tasks
// moved and whether some set gave a whole batch (more may be due).
Script forward_script(WithPrelude(R"lua(
local now = now_ms()
local limit = tonumber(ARGV[1])
local moved, full = 0, 0
for q = 1, #KEYS, 3 do
  for _, key in ipairs({KEYS[q], KEYS[q + 1]}) do
    local ids = redis.call('ZRANGEBYSCORE', key, '-inf', now, 'LIMIT', 0, limit)
    if #ids > 0 then
      redis.call('ZREM', key, unpack(ids))
      redis.call('RPUSH', KEYS[q + 2], unpack(ids))
      moved = moved + #ids
      if #ids == limit then full = 1 end
    end
  end
end
return {moved, full}
)lua"));

// KEYS: active, pending, archived. ARGV: task prefix, max lease losses, batch limit, archive max
// size, archive max age ms.
Script recover_script(WithPrelude(R"lua(
local now = now_ms()
local ids = redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', now, 'LIMIT', 0, tonumber(ARGV[3]))
local returned, archived = 0, 0
for _, id in ipairs(ids) do
  redis.call('ZREM', KEYS[1], id)
  local key = ARGV[1] .. id
  if redis.call('EXISTS', key) == 1 then
    redis.call('HDEL', key, 'lease')
    local lost = redis.call('HINCRBY', key, 'lost', 1)
    if lost >= tonumber(ARGV[2]) then
      redis.call('HSET', key, 'error', 'lease expired ' .. lost .. ' times: its worker stopped before finishing it')
      archive(KEYS[3], ARGV[1], id, now, tonumber(ARGV[4]), tonumber(ARGV[5]))
      archived = archived + 1
    else
      redis.call('LPUSH', KEYS[2], id)
      returned = returned + 1
    end
  end
end
return {returned, archived}
)lua"));

constexpr int64_t kBatch = 1000;

int ToInt(const Reply& r) {
  if (r.type == Reply::Type::Integer) return static_cast<int>(r.integer);
  int value = 0;
  std::from_chars(r.str.data(), r.str.data() + r.str.size(), value);
  return value;
}

std::string Ms(std::chrono::milliseconds ms) { return std::to_string(ms.count()); }
std::string ArchiveMaxAgeMs() {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(kArchiveMaxAge).count());
}

Status Unexpected(const char* what) { return Fail(std::string("unexpected reply from Redis to ") + what); }

}  // namespace

Status Broker::Ping() {
  auto reply = kv_.Command({"PING"});
  if (!reply) return reply.failure();
  return {};
}

namespace {

Kv::EvalArgs EnqueueCall(const EnqueueChunk& chunk) {
  Kv::EvalArgs call{{chunk.keys.pending, chunk.keys.scheduled, std::string(kAllQueuesKey)},
                    {chunk.keys.name, chunk.keys.task_prefix, std::string(chunk.type),
                     std::to_string(chunk.retry_limit), std::to_string(chunk.timeout.count())}};
  call.args.reserve(5 + chunk.tasks.size() * 3);
  for (const NewTask& t : chunk.tasks)
    call.args.insert(call.args.end(), {std::string(t.id), std::string(t.payload), Ms(t.delay)});
  return call;
}

Result<std::vector<Enqueued>> ReadEnqueued(const Reply& reply, size_t tasks) {
  if (reply.elements.size() != tasks) return Unexpected("enqueue").failure();
  std::vector<Enqueued> stored;
  stored.reserve(tasks);
  for (const Reply& ready : reply.elements)
    stored.push_back(Enqueued{ready.integer == 0 ? TaskState::Pending : TaskState::Scheduled, ready.integer});
  return stored;
}

}  // namespace

Result<std::vector<std::vector<Enqueued>>> Broker::Enqueue(std::span<const EnqueueChunk> chunks) {
  std::vector<Kv::EvalArgs> calls;
  for (const EnqueueChunk& chunk : chunks) calls.push_back(EnqueueCall(chunk));
  auto replies = kv_.EvalAll(enqueue_script, calls);
  if (!replies) return replies.failure();
  std::vector<std::vector<Enqueued>> out;
  for (size_t c = 0; c < chunks.size(); ++c) {
    const Result<Reply>& reply = (*replies)[c];
    if (!reply) return reply.failure();
    auto stored = ReadEnqueued(*reply, chunks[c].tasks.size());
    if (!stored) return stored.failure();
    out.push_back(std::move(stored).value());
  }
  return out;
}

Status Broker::Enqueue(KvStream& stream, const EnqueueChunk& chunk, const std::function<void(const Enqueued&)>& each) {
  const Kv::EvalArgs call = EnqueueCall(chunk);
  return stream.SendEval(enqueue_script, call.keys, call.args, [each, tasks = chunk.tasks.size()](const Reply& reply) {
    auto stored = ReadEnqueued(reply, tasks);
    if (!stored) return Status(stored.failure());
    for (const Enqueued& e : *stored) each(e);
    return Status::Ok();
  });
}

namespace {

void AddTakeArgs(const TakeRequest& take, std::vector<std::string>& keys, std::vector<std::string>& args) {
  args.push_back(Ms(take.lease));
  args.push_back(take.token);
  for (const QueueKeys* q : take.order) {
    keys.push_back(q->pending);
    keys.push_back(q->paused);
    keys.push_back(q->active);
    args.push_back(q->task_prefix);
  }
  args.push_back(std::to_string(take.batches.size()));
  for (const auto& [type, most] : take.batches) {
    args.push_back(type);
    args.push_back(std::to_string(most));
  }
  args.push_back(std::to_string(std::max(1, take.workers)));
}

// A taken task from the script's id, type, payload, retry, retried, timeout (at `e`).
Leased LeasedFrom(const Reply* e, size_t order_index, const std::string& queue) {
  Leased leased;
  leased.order_index = order_index;
  leased.task.queue = queue;
  leased.task.id = e[0].str;
  leased.task.type = e[1].str;
  leased.task.payload = e[2].str;
  leased.task.retry_limit = ToInt(e[3]);
  leased.task.retried = ToInt(e[4]);
  leased.timeout = std::chrono::seconds(ToInt(e[5]));
  return leased;
}

Result<std::optional<Leased>> ReadTaken(const Reply& reply, const std::vector<const QueueKeys*>& order) {
  if (reply.is_nil()) return std::optional<Leased>{};
  const auto& e = reply.elements;
  if (e.size() != 8 || e[0].integer < 0 || static_cast<size_t>(e[0].integer) >= order.size())
    return Unexpected("dequeue").failure();
  const auto index = static_cast<size_t>(e[0].integer);
  Leased leased = LeasedFrom(&e[1], index, order[index]->name);
  for (const Reply& more : e[7].elements) {
    if (more.elements.size() != 6) return Unexpected("dequeue").failure();
    leased.batch.push_back(LeasedFrom(more.elements.data(), index, leased.task.queue));
  }
  return std::optional<Leased>(std::move(leased));
}

}  // namespace

std::string BatchToken(std::string_view token, size_t k) { return std::string(token) + ":" + std::to_string(k); }

Result<std::optional<Leased>> Broker::Dequeue(const TakeRequest& take) {
  std::vector<std::string> keys;
  std::vector<std::string> args;
  AddTakeArgs(take, keys, args);
  auto reply = kv_.Eval(dequeue_script, keys, args);
  if (!reply) return reply.failure();
  return ReadTaken(*reply, take.order);
}

Result<EndedAndTaken> Broker::EndAllThenDequeue(const QueueKeys& keys, std::span<Ending> endings,
                                                const TakeRequest& take) {
  // Every call is built before any run is named: the runs point into `calls`.
  std::vector<Kv::EvalArgs> calls;
  calls.reserve(endings.size() * 2 + 1);
  std::vector<Kv::ScriptRun> runs;
  for (Ending& e : endings) {
    Kv::EvalArgs done{{keys.active, keys.Task(e.id)}, {std::string(e.id), std::string(e.token)}};
    if (!e.step) {
      calls.push_back(std::move(done));
      runs.push_back({&done_script, &calls.back()});
      continue;
    }
    // A step first answered NOSCRIPT runs again after its done: a permit it leaves then names a
    // lease no one asks about again, and expires.
    const std::string permit = keys.Permit(e.token);
    e.step->call.keys.push_back(permit);
    runs.push_back({e.step->script, &e.step->call});
    done.keys.insert(done.keys.begin(), permit);
    calls.push_back(std::move(done));
    runs.push_back({&permitted_done_script, &calls.back()});
  }
  if (!take.order.empty()) {
    Kv::EvalArgs& next = calls.emplace_back();
    AddTakeArgs(take, next.keys, next.args);
    runs.push_back({&dequeue_script, &next});
  }
  auto replies = kv_.EvalEach(runs);
  if (!replies) return replies.failure();
  EndedAndTaken out;
  size_t r = 0;
  for (const Ending& e : endings) {
    Ended ended;
    if (e.step) ended.step = std::move((*replies)[r++]);
    Result<Reply>& done = (*replies)[r++];
    if (!done) {
      ended.step = done.failure();  // not known to have ended: as a step that broke
    } else {
      ended.permitted = done->integer != -1;
      ended.done = done->integer == 1;
    }
    out.ended.push_back(std::move(ended));
  }
  if (take.order.empty()) return out;
  Result<std::optional<Leased>> next =
      (*replies)[r] ? ReadTaken(*(*replies)[r], take.order) : Result<std::optional<Leased>>((*replies)[r].failure());
  if (next) out.next = std::move(next).value();
  else out.take_error = next.error();
  return out;
}

Result<bool> Broker::Done(const QueueKeys& keys, std::string_view id, std::string_view token) {
  auto reply = kv_.Eval(done_script, {keys.active, keys.Task(id)}, {std::string(id), std::string(token)});
  if (!reply) return reply.failure();
  return reply->integer == 1;
}

Result<FailOutcome> Broker::Fail(const QueueKeys& keys, std::string_view id, std::string_view token,
                                 std::string_view error, std::chrono::milliseconds retry_delay) {
  auto reply = kv_.Eval(fail_script, {keys.active, keys.Task(id), keys.retry, keys.archived},
                        {std::string(id), std::string(token), std::string(error), Ms(retry_delay), keys.task_prefix,
                         std::to_string(kArchiveMaxSize), ArchiveMaxAgeMs()});
  if (!reply) return reply.failure();
  switch (reply->integer) {
    case 0: return FailOutcome::Retried;
    case 1: return FailOutcome::Archived;
    default: return FailOutcome::LeaseLost;
  }
}

Result<std::vector<std::string>> Broker::Extend(const QueueKeys& keys,
                                                const std::vector<std::pair<std::string, std::string>>& held,
                                                std::chrono::milliseconds lease) {
  std::vector<std::string> args{Ms(lease), keys.task_prefix};
  for (const auto& [id, token] : held) {
    args.push_back(id);
    args.push_back(token);
  }
  auto reply = kv_.Eval(extend_script, {keys.active}, args);
  if (!reply) return reply.failure();
  std::vector<std::string> lost;
  for (const Reply& r : reply->elements) lost.push_back(r.str);
  return lost;
}

Result<int64_t> Broker::Forward(std::span<const QueueKeys> queues) {
  std::vector<std::string> keys;
  for (const QueueKeys& q : queues) keys.insert(keys.end(), {q.scheduled, q.retry, q.pending});
  int64_t total = 0;
  for (;;) {
    auto reply = kv_.Eval(forward_script, keys, {std::to_string(kBatch)});
    if (!reply) return reply.failure();
    if (reply->elements.size() != 2) return Unexpected("forward").failure();
    total += reply->elements[0].integer;
    if (reply->elements[1].integer == 0) return total;
  }
}

Result<Recovered> Broker::Recover(const QueueKeys& keys, int max_lease_losses) {
  Recovered total;
  for (;;) {
    auto reply = kv_.Eval(recover_script, {keys.active, keys.pending, keys.archived},
                          {keys.task_prefix, std::to_string(max_lease_losses), std::to_string(kBatch),
                           std::to_string(kArchiveMaxSize), ArchiveMaxAgeMs()});
    if (!reply) return reply.failure();
    if (reply->elements.size() != 2) return Unexpected("recover").failure();
    total.returned += reply->elements[0].integer;
    total.archived += reply->elements[1].integer;
    if (reply->elements[0].integer + reply->elements[1].integer < kBatch) return total;
  }
}

}  // namespace quvix::platform::queue
