// Redis client: a small pool of hiredis connections.
#include "platform/kv.h"

#include <poll.h>

#include <algorithm>
#include <charconv>

#include <hiredis/hiredis.h>

#include "platform/local_socket.h"

namespace quvix::platform {

namespace {

// Copies a hiredis reply into values of our own, so the raw reply can be freed right after. An
// error reply would fall through to Nil here, which is why KvSent::Replies and KvStream::Finish
// test for REDIS_REPLY_ERROR before calling it.
Reply Convert(const redisReply* raw) {
  Reply reply;
  switch (raw->type) {
    case REDIS_REPLY_STATUS:
      reply.type = Reply::Type::Status;
      // The explicit length keeps zero bytes inside the value.
      reply.str.assign(raw->str, raw->len);
      break;
    case REDIS_REPLY_INTEGER:
      reply.type = Reply::Type::Integer;
      reply.integer = raw->integer;
      break;
    case REDIS_REPLY_STRING:
      reply.type = Reply::Type::String;
      reply.str.assign(raw->str, raw->len);
      break;
    case REDIS_REPLY_ARRAY:
      reply.type = Reply::Type::Array;
      for (size_t i = 0; i < raw->elements; ++i) reply.elements.push_back(Convert(raw->element[i]));
      break;
    default: reply.type = Reply::Type::Nil;
  }
  return reply;
}

// Splits into whole seconds and the rest in microseconds: 1500 ms gives 1 s and 500000 us.
timeval ToTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

// Queues one command on the context; it is written on the next read of a reply.
int AppendArgv(redisContext* context, const std::vector<std::string>& argv) {
  // These pointers borrow from argv and need to live only through the append, which formats the
  // command into the context's own buffer. The lengths travel beside them, so arguments may hold
  // zero bytes.
  std::vector<const char*> ptrs;
  std::vector<size_t> lens;
  ptrs.reserve(argv.size());
  lens.reserve(argv.size());
  for (const auto& a : argv) {
    ptrs.push_back(a.data());
    lens.push_back(a.size());
  }
  return redisAppendCommandArgv(context, static_cast<int>(argv.size()), ptrs.data(), lens.data());
}

// Writes out what is queued on the context, without waiting for a reply.
bool WriteOut(redisContext* context) {
  int done = 0;
  // One call may write only part of the buffer, so it repeats until hiredis reports the buffer
  // empty. On an I/O error done stays 0, and that becomes the false answer.
  while (!done && redisBufferWrite(context, &done) == REDIS_OK) {
  }
  return done != 0;
}

// One blocking round trip. Null means the connection failed and errstr says why; an error reply
// from Redis is not null. The caller owns the reply and must free it.
redisReply* SendArgv(redisContext* context, const std::vector<std::string>& argv) {
  void* reply = nullptr;
  if (AppendArgv(context, argv) != REDIS_OK || redisGetReply(context, &reply) != REDIS_OK) return nullptr;
  return static_cast<redisReply*>(reply);
}

// The key count tells Redis where KEYS ends and ARGV begins: keys {a, b} and args {x} become
// EVALSHA sha 2 a b x.
std::vector<std::string> EvalShaArgv(const std::string& sha, const std::vector<std::string>& keys,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> argv{"EVALSHA", sha, std::to_string(keys.size())};
  argv.insert(argv.end(), keys.begin(), keys.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Keeps a missing value (nullopt) apart from one that is there but empty.
std::optional<std::string> OptionalString(const Reply& reply) {
  if (reply.is_nil()) return std::nullopt;
  return reply.str;
}

}  // namespace

// Whatever part the address leaves out keeps its default: "cache:6380" sets both, ":6380" only the
// port, "cache" or "cache:" only the host.
KvOptions KvOptionsFromAddress(std::string_view address, int db, std::string password) {
  KvOptions options;
  options.db = db;
  options.password = std::move(password);
  // The last colon splits, so earlier ones stay with the host: "::1:6380" gives host "::1" and
  // port 6380.
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    if (!address.empty()) options.host = std::string(address);
    return options;
  }
  if (colon > 0) options.host = std::string(address.substr(0, colon));
  int port = 0;
  std::string_view digits = address.substr(colon + 1);
  if (std::from_chars(digits.data(), digits.data() + digits.size(), port).ec == std::errc{} && port > 0)
    options.port = port;
  if (options.host == "localhost") options.host = "127.0.0.1";
  return options;
}

// Closes the socket as well as freeing the buffers, so letting a Context go out of scope is how a
// connection is dropped throughout this client.
void Kv::ContextDeleter::operator()(redisContext* context) const { redisFree(context); }

Kv::Kv(KvOptions options) : options_(std::move(options)) {}
Kv::~Kv() = default;

namespace {

// The result may be null or carry an error from the TCP attempt; Connect checks for both. A
// failure on the local socket is not reported, it only leads on to TCP.
redisContext* OpenConnection(const KvOptions& options, const timeval& tv) {
  const std::string socket = PresentSocket(options.socket, "redis", options.host, options.port);
  if (!socket.empty()) {
    redisContext* local = redisConnectUnixWithTimeout(socket.c_str(), tv);
    if (local && !local->err) return local;
    // The failed attempt is released before TCP is tried; redisFree accepts null.
    redisFree(local);
  }
  return redisConnectWithTimeout(options.host.c_str(), options.port, tv);
}

}  // namespace

// Answers a connection ready for commands: timeouts set, authenticated, database selected. It
// touches neither the pool nor the outage flag; Borrow reports the outcome. Every failure is
// Transient, a refused AUTH or SELECT included.
Result<Kv::Context> Kv::Connect() const {
  timeval tv = ToTimeval(options_.timeout);
  Context context(OpenConnection(options_, tv));
  if (!context) return Fail(ErrorKind::Transient, "Redis 连接失败: out of memory");
  if (context->err) return Fail(ErrorKind::Transient, std::string("Redis 连接失败: ") + context->errstr);
  // The timeout given at connect covers only the connecting; this one bounds the later reads and
  // writes.
  redisSetTimeout(context.get(), tv);
  auto run = [&](const std::vector<std::string>& argv) -> Status {
    redisReply* raw = SendArgv(context.get(), argv);
    if (!raw) return Fail(ErrorKind::Transient, std::string("Redis 连接失败: ") + context->errstr);
    // The text is copied out because the next line frees the reply it points into.
    std::string error = raw->type == REDIS_REPLY_ERROR ? std::string(raw->str, raw->len) : std::string();
    freeReplyObject(raw);
    if (!error.empty()) return Fail(ErrorKind::Transient, "Redis 连接失败: " + error);
    return {};
  };
  // AUTH goes before SELECT, since a Redis that asks for a password refuses other commands until
  // it has one.
  if (!options_.password.empty())
    if (Status s = run({"AUTH", options_.password}); !s) return s.failure();
  // A new connection starts in database 0, so that one needs no SELECT.
  if (options_.db != 0)
    if (Status s = run({"SELECT", std::to_string(options_.db)}); !s) return s.failure();
  return context;
}

namespace {

// An idle connection has nothing to read: anything readable is the end of the stream (Redis was
// stopped or restarted) or a stray reply, and either way the connection is of no more use.
bool Stale(const redisContext* context) {
  // With a zero timeout poll answers at once. Only 0, nothing pending, counts as usable; a hang-up
  // or a failed poll is nonzero too and makes the connection stale.
  pollfd p{context->fd, POLLIN, 0};
  return poll(&p, 1, 0) != 0;
}

}  // namespace

// Takes idle connections, the latest returned first, until one passes Stale, and opens a new one
// when none is left. The lock covers only the pool, so a slow connect does not hold up other
// threads.
Result<Kv::Context> Kv::Borrow() {
  for (;;) {
    Context context;
    {
      std::lock_guard lock(mutex_);
      if (idle_.empty()) break;
      context = std::move(idle_.back());
      idle_.pop_back();
    }
    // A stale connection is closed when this pass of the loop ends and its Context is destroyed.
    if (!Stale(context.get())) return context;
  }
  auto fresh = Connect();
  // A fresh connect shows whether Redis can be reached, so both outcomes are told: failure starts
  // an outage, success ends one.
  Noticed(!fresh);
  return fresh;
}

// Takes over a context that must not be null. Unless err is set, every reply due on it must have
// been read, or the next borrower would receive answers to someone else's commands.
void Kv::GiveBack(Context context) {
  if (context->err) {  // broken: dropped with every idle one (a restart broke them all too)
    {
      std::lock_guard lock(mutex_);
      idle_.clear();
    }
    // Called after the inner scope has released the mutex, because Noticed locks the same one.
    Noticed(true);
    return;
  }
  std::lock_guard lock(mutex_);
  // When the pool is full the connection is not kept and closes as the parameter is destroyed:
  // with max_idle 16, a seventeenth idle one goes.
  if (idle_.size() < options_.max_idle) idle_.push_back(std::move(context));
}

void Kv::OnOutage(std::function<void(bool lost)> listener) {
  // A listener set during an outage is not told of it; the first thing it hears is the false at
  // its end.
  std::lock_guard lock(mutex_);
  outage_listener_ = std::move(listener);
}

// Only the change is told, once per outage, outside the lock (the listener may use this client).
void Kv::Noticed(bool lost) {
  std::function<void(bool)> tell;
  {
    std::lock_guard lock(mutex_);
    // The flag starts false, so a first successful connect tells nothing. Failure, failure,
    // success gives two calls: true, then false.
    if (outage_ == lost) return;
    outage_ = lost;
    // Calling a copy lets OnOutage replace the listener while the old one is still running.
    tell = outage_listener_;
  }
  if (tell) tell(lost);
}

Result<Reply> Kv::Command(const std::vector<std::string>& argv) {
  // One command in means exactly one reply out, so front() exists once the pipeline succeeded. A
  // broken connection and an error reply both end up as the failure of the single Result.
  auto replies = Pipeline({argv});
  if (!replies) return replies.failure();
  return std::move(replies->front());
}

struct KvSent::State {
  // A reference, so the Kv must outlive each KvSent it handed out.
  Kv& kv;
  Kv::Context context;
  size_t count = 0;
};

KvSent::KvSent(std::unique_ptr<State> state) : state_(std::move(state)) {}
KvSent::KvSent(KvSent&&) noexcept = default;
// Defined here, where State is complete, as unique_ptr needs the full type to delete it.
KvSent::~KvSent() = default;

Result<KvSent> Kv::Send(const std::vector<std::vector<std::string>>& commands) {
  auto borrowed = Borrow();
  if (!borrowed) return borrowed.failure();
  Context context = std::move(borrowed).value();
  bool appended = true;
  // The && stops appending at the first failure while the loop runs out.
  for (const auto& argv : commands) appended = appended && AppendArgv(context.get(), argv) == REDIS_OK;
  if (!appended || !WriteOut(context.get())) {
    // The message is built before the context is moved away, since it reads errstr from it.
    auto failed = Fail(ErrorKind::Transient, std::string("Redis 请求失败: ") + context->errstr);
    // Commands may be half queued or half written, so the connection must not be reused. Setting
    // err makes GiveBack drop it even when hiredis recorded no error itself.
    if (!context->err) context->err = REDIS_ERR_OTHER;
    GiveBack(std::move(context));  // err is set: dropped
    return failed;
  }
  return KvSent(std::make_unique<KvSent::State>(KvSent::State{*this, std::move(context), commands.size()}));
}

Result<std::vector<Result<Reply>>> KvSent::Replies() {
  // After the first call the context has gone back to the pool and is null; a moved-from KvSent
  // has no state at all.
  if (!state_ || !state_->context) return Fail("the replies were read already");
  State& s = *state_;
  const auto broken = [&] { return Fail(ErrorKind::Transient, std::string("Redis 请求失败: ") + s.context->errstr); };
  std::vector<Result<Reply>> replies;
  replies.reserve(s.count);
  for (size_t i = 0; i < s.count; ++i) {
    void* reply = nullptr;
    // Waits for the next reply, writing out anything still queued. A failure here discards the
    // replies already collected and fails the whole call.
    if (redisGetReply(s.context.get(), &reply) != REDIS_OK || reply == nullptr) {
      auto failed = broken();
      if (!s.context->err) s.context->err = REDIS_ERR_OTHER;  // a missing reply leaves the stream out of step
      s.kv.GiveBack(std::move(s.context));
      return failed;
    }
    const auto* raw = static_cast<redisReply*>(reply);
    // An error reply fails only its own slot, so position i still answers command i.
    replies.push_back(raw->type == REDIS_REPLY_ERROR ? Result<Reply>(Fail(std::string(raw->str, raw->len)))
                                                     : Result<Reply>(Convert(raw)));
    freeReplyObject(reply);
  }
  // Exactly count replies were read, so nothing is left on the connection and it may be pooled.
  s.kv.GiveBack(std::move(s.context));
  return replies;
}

Result<std::vector<Result<Reply>>> Kv::Pipeline(const std::vector<std::vector<std::string>>& commands) {
  auto sent = Send(commands);
  if (!sent) return sent.failure();
  return sent->Replies();
}

Result<Reply> Kv::Eval(Script& script, const std::vector<std::string>& keys, const std::vector<std::string>& args) {
  auto replies = EvalAll(script, {EvalArgs{keys, args}});
  if (!replies) return replies.failure();
  return std::move(replies->front());
}

// Redis answers SCRIPT LOAD with the script's SHA1. The lock is held only to store it, not during
// the round trip; two threads loading at once store the same hash, as it depends on the source
// alone.
Result<std::string> Kv::LoadScript(Script& script) {
  auto sha = Pipeline({{"SCRIPT", "LOAD", script.source_}});
  if (!sha) return sha.failure();
  if (!sha->front()) return sha->front().failure();
  std::lock_guard lock(script.mutex_);
  return script.sha1_ = sha->front()->str;
}

// A cached hash does not prove that Redis still holds the script; EvalEach handles NOSCRIPT and
// KvStream loads the script again. The lock is released before LoadScript, which takes it too.
Result<std::string> Kv::ShaOf(Script& script) {
  {
    std::lock_guard lock(script.mutex_);
    if (!script.sha1_.empty()) return script.sha1_;
  }
  return LoadScript(script);
}

Result<std::vector<Result<Reply>>> Kv::EvalAll(Script& script, const std::vector<EvalArgs>& calls) {
  std::vector<ScriptRun> runs;
  runs.reserve(calls.size());
  // The runs point into calls, which stays alive until EvalEach returns.
  for (const EvalArgs& call : calls) runs.push_back({&script, &call});
  return EvalEach(runs);
}

// Runs everything in one pipeline, then repeats only what Redis did not know. Replies keep the
// order of runs: if 0 and 2 of three answer NOSCRIPT, again is {0, 2}, and the second pipeline's
// replies 0 and 1 overwrite slots 0 and 2.
Result<std::vector<Result<Reply>>> Kv::EvalEach(const std::vector<ScriptRun>& runs) {
  const auto commands_for = [&](const std::vector<size_t>& which,
                                bool reload) -> Result<std::vector<std::vector<std::string>>> {
    std::vector<std::vector<std::string>> commands;
    std::vector<const Script*> reloaded;
    for (size_t i : which) {
      Script& script = *runs[i].script;
      // On a reload each distinct script is loaded once; its further runs take the hash just
      // stored through ShaOf.
      const bool again = reload && std::find(reloaded.begin(), reloaded.end(), &script) == reloaded.end();
      auto sha = again ? LoadScript(script) : ShaOf(script);
      if (!sha) return sha.failure();
      if (again) reloaded.push_back(&script);
      commands.push_back(EvalShaArgv(*sha, runs[i].call->keys, runs[i].call->args));
    }
    return commands;
  };
  std::vector<size_t> all(runs.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  auto first = commands_for(all, false);
  if (!first) return first.failure();
  auto replies = Pipeline(*first);
  if (!replies) return replies.failure();

  // Runs answered NOSCRIPT never ran (Redis restarted or flushed its scripts): load, run them again.
  std::vector<size_t> again;
  for (size_t i = 0; i < replies->size(); ++i)
    if (!(*replies)[i] && (*replies)[i].error().starts_with("NOSCRIPT")) again.push_back(i);
  if (again.empty()) return replies;
  auto second = commands_for(again, true);
  if (!second) return second.failure();
  auto rerun = Pipeline(*second);
  // A failure here fails the whole call, although other runs of the first pass may already have
  // taken effect. A caller that repeats the call repeats those as well.
  if (!rerun) return rerun.failure();
  for (size_t k = 0; k < again.size(); ++k) (*replies)[again[k]] = std::move((*rerun)[k]);
  return replies;
}

namespace {
// Passes a failure through untouched, so f sees only replies that succeeded.
template <typename T, typename F>
Result<T> Map(Result<Reply> reply, F f) {
  if (!reply) return reply.failure();
  return f(reply.value());
}
std::string S(std::string_view v) { return std::string(v); }
}  // namespace

Result<int64_t> Kv::RPush(std::string_view key, std::string_view value) {
  return Map<int64_t>(Command({"RPUSH", S(key), S(value)}), [](const Reply& r) { return r.integer; });
}
Result<int64_t> Kv::LPush(std::string_view key, std::string_view value) {
  return Map<int64_t>(Command({"LPUSH", S(key), S(value)}), [](const Reply& r) { return r.integer; });
}
// Redis answers nil for a missing list, which comes out as nullopt.
Result<std::optional<std::string>> Kv::LPop(std::string_view key) {
  return Map<std::optional<std::string>>(Command({"LPOP", S(key)}), OptionalString);
}
Result<int64_t> Kv::LLen(std::string_view key) {
  return Map<int64_t>(Command({"LLEN", S(key)}), [](const Reply& r) { return r.integer; });
}
// The reply only counts newly created fields, so it is dropped; overwriting a field is success
// too.
Status Kv::HSet(std::string_view key, std::string_view field, std::string_view value) {
  auto reply = Command({"HSET", S(key), S(field), S(value)});
  if (!reply) return reply.failure();
  return {};
}
Result<std::optional<std::string>> Kv::HGet(std::string_view key, std::string_view field) {
  return Map<std::optional<std::string>>(Command({"HGET", S(key), S(field)}), OptionalString);
}
Result<int64_t> Kv::HDel(std::string_view key, std::string_view field) {
  return Map<int64_t>(Command({"HDEL", S(key), S(field)}), [](const Reply& r) { return r.integer; });
}
Result<int64_t> Kv::HIncrBy(std::string_view key, std::string_view field, int64_t by) {
  return Map<int64_t>(Command({"HINCRBY", S(key), S(field), std::to_string(by)}),
                      [](const Reply& r) { return r.integer; });
}
// 1 when the member was added, 0 when the set already had it.
Result<int64_t> Kv::SAdd(std::string_view key, std::string_view member) {
  return Map<int64_t>(Command({"SADD", S(key), S(member)}), [](const Reply& r) { return r.integer; });
}
Result<int64_t> Kv::SRem(std::string_view key, std::string_view member) {
  return Map<int64_t>(Command({"SREM", S(key), S(member)}), [](const Reply& r) { return r.integer; });
}
Result<bool> Kv::SIsMember(std::string_view key, std::string_view member) {
  return Map<bool>(Command({"SISMEMBER", S(key), S(member)}), [](const Reply& r) { return r.integer == 1; });
}
// With NX, Redis answers nil when the key exists and leaves it alone, hence the nil test. The
// expiry is part of the same command, so the key cannot be left without one.
Result<bool> Kv::SetNxEx(std::string_view key, std::string_view value, int64_t seconds) {
  return Map<bool>(Command({"SET", S(key), S(value), "NX", "EX", std::to_string(seconds)}),
                   [](const Reply& r) { return !r.is_nil(); });
}
Status Kv::SetEx(std::string_view key, std::string_view value, int64_t seconds) {
  auto reply = Command({"SET", S(key), S(value), "EX", std::to_string(seconds)});
  if (!reply) return reply.failure();
  return {};
}
Result<std::optional<std::string>> Kv::Get(std::string_view key) {
  return Map<std::optional<std::string>>(Command({"GET", S(key)}), OptionalString);
}
Result<int64_t> Kv::Del(std::string_view key) {
  return Map<int64_t>(Command({"DEL", S(key)}), [](const Reply& r) { return r.integer; });
}
// False when the key does not exist, as Redis then answers 0.
Result<bool> Kv::Expire(std::string_view key, int64_t seconds) {
  return Map<bool>(Command({"EXPIRE", S(key), std::to_string(seconds)}), [](const Reply& r) { return r.integer == 1; });
}

struct KvStream::State {
  Kv& kv;
  Kv::Context context;
  std::vector<Check> checks;  // one per command sent
  // Scripts already loaded on this connection, known by address, so a Script must stay in place
  // while the stream is in use.
  std::vector<const Script*> loaded;
  Status failed;  // the first failure to send; nothing more is sent after it

  // The connection is given up (and an outage noticed) on the first I/O error.
  Status Broken() {
    // Set before the context is given away, both to read errstr and because Send and Finish look
    // at failed first and so never touch the null context left behind.
    failed = Fail(ErrorKind::Transient, std::string("Redis 请求失败: ") + context->errstr);
    if (!context->err) context->err = REDIS_ERR_OTHER;  // a missing reply leaves the stream out of step
    kv.GiveBack(std::move(context));
    return failed;
  }
};

KvStream::KvStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
KvStream::KvStream(KvStream&&) noexcept = default;
KvStream::~KvStream() = default;  // the context closes with it: unread replies must not reach the pool

Result<KvStream> Kv::OpenStream() {
  auto borrowed = Borrow();
  if (!borrowed) return borrowed.failure();
  return KvStream(std::make_unique<KvStream::State>(KvStream::State{*this, std::move(borrowed).value(), {}, {}, {}}));
}

Status KvStream::Send(const std::vector<std::string>& argv, Check check) {
  State& s = *state_;
  if (!s.failed) return s.failed;
  if (AppendArgv(s.context.get(), argv) != REDIS_OK || !WriteOut(s.context.get())) return s.Broken();
  // An empty check is stored too: Finish reads one reply per entry, so the list must match the
  // commands sent.
  s.checks.push_back(std::move(check));
  return {};
}

Status KvStream::SendEval(Script& script, const std::vector<std::string>& keys, const std::vector<std::string>& args,
                          Check check) {
  State& s = *state_;
  // When the hash is not known yet this loads the script over another connection of the pool. A
  // failure there is returned but does not mark the stream as failed.
  auto sha = s.kv.ShaOf(script);
  if (!sha) return sha.failure();
  if (std::find(s.loaded.begin(), s.loaded.end(), &script) == s.loaded.end()) {
    // Sent even when the hash is cached, since Redis may have lost the script since. It goes
    // through Send and so has its own entry with an empty check; an error reply to it surfaces in
    // Finish.
    if (Status sent = Send({"SCRIPT", "LOAD", script.source_}); !sent) return sent;
    s.loaded.push_back(&script);
  }
  return Send(EvalShaArgv(*sha, keys, args), std::move(check));
}

Status KvStream::Finish() {
  State& s = *state_;
  if (!s.failed) return s.failed;
  Status answer;
  for (const Check& check : s.checks) {
    void* raw = nullptr;
    // An I/O error replaces any earlier error reply or failed check as the answer.
    if (redisGetReply(s.context.get(), &raw) != REDIS_OK || raw == nullptr) return s.Broken();
    const auto* reply = static_cast<const redisReply*>(raw);
    // After the first failure the remaining replies are still read and freed, only not examined,
    // so the connection ends in step and can be pooled.
    if (answer) {
      if (reply->type == REDIS_REPLY_ERROR) answer = Fail(std::string(reply->str, reply->len));
      else if (check) answer = check(Convert(reply));
    }
    freeReplyObject(raw);
  }
  s.checks.clear();
  s.kv.GiveBack(std::move(s.context));
  // Makes a later Send or Finish answer this failure instead of using the context just given back.
  s.failed = Fail("the stream is finished");
  return answer;
}

}  // namespace quvix::platform
