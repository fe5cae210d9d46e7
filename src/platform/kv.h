#pragma once
// Redis client: a small pool of hiredis connections. A connection that saw an I/O error is
// dropped, so the next call reconnects: the program rides out a Redis restart by itself.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

struct redisContext;

namespace quvix::platform {

struct KvOptions {
  std::string host = "127.0.0.1";
  int port = 6379;
  // Tried first when there; TCP when it is not, or refuses. Unset: the local one for host and port
  // (platform/local_socket.h); "": none.
  std::optional<std::string> socket;
  int db = 0;
  std::string password;
  std::chrono::milliseconds timeout{5000};
  size_t max_idle = 16;
};

// "host:port" (port defaults to 6379).
KvOptions KvOptionsFromAddress(std::string_view address, int db, std::string password);

struct Reply {
  enum class Type { Nil, Status, Integer, String, Array };
  Type type = Type::Nil;
  int64_t integer = 0;
  std::string str;
  std::vector<Reply> elements;

  bool is_nil() const { return type == Type::Nil; }
};

// A Lua script run by its hash; reloaded when Redis answers NOSCRIPT (after a restart or flush).
class Script {
 public:
  explicit Script(std::string source) : source_(std::move(source)) {}
  const std::string& source() const { return source_; }

 private:
  friend class Kv;
  friend class KvStream;
  std::string source_;
  std::mutex mutex_;
  std::string sha1_;
};

class Kv;

// Commands already sent whose replies are read when asked: Redis answers while the caller waits on
// another server, so the two answers cost one wait.
class KvSent {
 public:
  KvSent(KvSent&&) noexcept;
  KvSent& operator=(KvSent&&) = delete;
  ~KvSent();  // replies never read close the connection, so they cannot reach the pool

  // As Kv::Pipeline answers; once.
  Result<std::vector<Result<Reply>>> Replies();

 private:
  friend class Kv;
  struct State;
  explicit KvSent(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Commands written out as they are given and their replies read at the end: Redis runs one while
// the caller builds the next. One connection, so the commands run in the order given.
class KvStream {
 public:
  // Sees a command's reply when Finish reads it; a failure is the stream's answer.
  using Check = std::function<Status(const Reply&)>;

  KvStream(KvStream&&) noexcept;
  KvStream& operator=(KvStream&&) = delete;
  ~KvStream();  // an unfinished stream's connection is closed, its replies unread

  Status Send(const std::vector<std::string>& argv, Check check = {});
  // The script is loaded on the stream before its first run there, so NOSCRIPT cannot answer.
  Status SendEval(Script& script, const std::vector<std::string>& keys, const std::vector<std::string>& args,
                  Check check = {});
  // Reads every reply in order; the first error reply or failed check is the answer, and the
  // checks after it are not asked.
  Status Finish();

 private:
  friend class Kv;
  struct State;
  explicit KvStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class Kv {
 public:
  explicit Kv(KvOptions options);
  ~Kv();
  Kv(const Kv&) = delete;
  Kv& operator=(const Kv&) = delete;

  const KvOptions& options() const { return options_; }

  // One command, binary-safe arguments. An error reply from Redis is an Error with its text.
  Result<Reply> Command(const std::vector<std::string>& argv);
  Result<Reply> Eval(Script& script, const std::vector<std::string>& keys, const std::vector<std::string>& args);

  // Several commands sent at once and then their replies read, in order: one wait for all. Only a
  // broken connection fails the whole call; each reply may still be an error of its own.
  Result<std::vector<Result<Reply>>> Pipeline(const std::vector<std::vector<std::string>>& commands);
  // The first half of Pipeline: the commands go out now, their replies are read later.
  Result<KvSent> Send(const std::vector<std::vector<std::string>>& commands);
  struct EvalArgs {
    std::vector<std::string> keys, args;
  };
  // Eval of each call, all pipelined; calls answered NOSCRIPT are run again after a reload.
  Result<std::vector<Result<Reply>>> EvalAll(Script& script, const std::vector<EvalArgs>& calls);
  struct ScriptRun {
    Script* script;
    const EvalArgs* call;  // outlives the call to EvalEach
  };
  // As EvalAll, for runs of different scripts; those answered NOSCRIPT run again, in their order,
  // after the ones that did run.
  Result<std::vector<Result<Reply>>> EvalEach(const std::vector<ScriptRun>& runs);

  // A stream of commands on a connection of its own until it is finished.
  Result<KvStream> OpenStream();

  Result<int64_t> RPush(std::string_view key, std::string_view value);
  Result<int64_t> LPush(std::string_view key, std::string_view value);
  Result<std::optional<std::string>> LPop(std::string_view key);
  Result<int64_t> LLen(std::string_view key);
  Status HSet(std::string_view key, std::string_view field, std::string_view value);
  Result<std::optional<std::string>> HGet(std::string_view key, std::string_view field);
  Result<int64_t> HDel(std::string_view key, std::string_view field);
  Result<int64_t> HIncrBy(std::string_view key, std::string_view field, int64_t by);
  Result<int64_t> SAdd(std::string_view key, std::string_view member);
  Result<int64_t> SRem(std::string_view key, std::string_view member);
  Result<bool> SIsMember(std::string_view key, std::string_view member);
  // SET key value NX EX seconds: true when this call set it.
  Result<bool> SetNxEx(std::string_view key, std::string_view value, int64_t seconds);
  Status SetEx(std::string_view key, std::string_view value, int64_t seconds);
  Result<std::optional<std::string>> Get(std::string_view key);
  Result<int64_t> Del(std::string_view key);
  Result<bool> Expire(std::string_view key, int64_t seconds);

  // Told true when the client first finds Redis gone, false when it reaches it again.
  void OnOutage(std::function<void(bool lost)> listener);

 private:
  struct ContextDeleter {
    void operator()(redisContext* context) const;
  };
  using Context = std::unique_ptr<redisContext, ContextDeleter>;

  friend class KvStream;
  friend class KvSent;
  Result<Context> Connect() const;
  Result<std::string> LoadScript(Script& script);
  // The script's hash as last loaded, loading it when it never was.
  Result<std::string> ShaOf(Script& script);
  Result<Context> Borrow();
  void GiveBack(Context context);
  void Noticed(bool lost);

  KvOptions options_;
  std::mutex mutex_;
  std::vector<Context> idle_;
  bool outage_ = false;
  std::function<void(bool)> outage_listener_;
};

}  // namespace quvix::platform
