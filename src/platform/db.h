#pragma once
// MySQL/MariaDB access: a connection pool, statements with bound parameters only, rows read as
// text maps that answer "" or 0 for columns they lack, and transactions.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.h"

struct st_mysql;

namespace quvix::platform {

struct DbOptions {
  std::string host = "127.0.0.1";
  int port = 3306;
  // Tried first when there; TCP when it is not, or refuses. Unset: the local one for host and port
  // (platform/local_socket.h); "": none.
  std::optional<std::string> socket;
  std::string user;
  std::string password;
  std::string database;
  size_t max_connections = 16;
  // A hung or vanished server must not hold a worker or an HTTP thread for long.
  std::chrono::seconds connect_timeout{5};
  std::chrono::seconds read_timeout{30};
  std::chrono::seconds write_timeout{30};
};

// A bound parameter. Text is sent as bytes, never spliced into SQL.
using Param = std::variant<std::nullptr_t, int64_t, double, std::string>;
using Params = std::vector<Param>;

// One row: column name → text (NULL reads as empty). Missing columns read as "" / 0.
class Row {
 public:
  void Set(std::string column, std::string value) { columns_[std::move(column)] = std::move(value); }
  bool Has(std::string_view column) const { return columns_.find(column) != columns_.end(); }
  std::string Text(std::string_view column) const;
  int64_t Int(std::string_view column) const;
  double Double(std::string_view column) const;
  const std::map<std::string, std::string, std::less<>>& columns() const { return columns_; }

 private:
  std::map<std::string, std::string, std::less<>> columns_;
};
using Rows = std::vector<Row>;

struct ExecResult {
  uint64_t affected_rows = 0;
  uint64_t insert_id = 0;
};

// What the SQL console shows of a statement: the last result set read (its first rows, as text;
// a NULL as null) and the rows the statements changed.
struct ConsoleOutcome {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  uint64_t rows_read = 0;  // all rows of the last result set, shown or not
  uint64_t affected_rows = 0;
};

// Column/value pairs for Insert and Update. Column names come from code, never from input.
using Fields = std::vector<std::pair<std::string, Param>>;

// "?,?,?" for an IN list, each id appended to params.
inline std::string IdMarks(const std::vector<int64_t>& ids, Params& params) {
  std::string marks;
  for (int64_t id : ids) {
    marks += marks.empty() ? "?" : ",?";
    params.emplace_back(id);
  }
  return marks;
}

class DbPool;

// What a session has seen of its connection: whether the server may have run any of the caller's
// work, whether the connection can carry no more (then it never goes back to the pool), and
// whether the server itself is gone.
struct SessionTrace {
  bool sent = false;
  bool broken = false;
  bool gone = false;
};

// One connection, borrowed from the pool for a run of statements (a transaction).
class DbSession {
 public:
  Result<Rows> Query(std::string_view sql, const Params& params = {});
  Result<ExecResult> Exec(std::string_view sql, const Params& params = {});
  Result<ExecResult> Insert(std::string_view table, const Fields& fields);
  // Rows naming the same columns, several to a statement: a large batch in few round trips.
  // insert_id is the first statement's first id; later ids need not follow on from it.
  Result<ExecResult> InsertMany(std::string_view table, const std::vector<Fields>& rows,
                                size_t rows_per_statement = 500);
  Result<ExecResult> Update(std::string_view table, const Fields& fields, std::string_view where,
                            const Params& where_params);

 private:
  friend class DbPool;
  explicit DbSession(st_mysql* connection) : connection_(connection) {}
  // One statement as written; `work` says whether it is the caller's (not BEGIN/ROLLBACK).
  Status Raw(std::string_view sql, bool work);
  Result<ConsoleOutcome> RawForConsole(std::string_view sql, size_t max_rows);
  st_mysql* connection_;
  SessionTrace trace_;
};

class DbPool {
 public:
  explicit DbPool(DbOptions options);
  ~DbPool();
  DbPool(const DbPool&) = delete;
  DbPool& operator=(const DbPool&) = delete;

  // Each statement on a connection of its own choosing.
  Result<Rows> Query(std::string_view sql, const Params& params = {});
  Result<ExecResult> Exec(std::string_view sql, const Params& params = {});
  Result<ExecResult> Insert(std::string_view table, const Fields& fields);
  Result<ExecResult> Update(std::string_view table, const Fields& fields, std::string_view where,
                            const Params& where_params);

  // The SQL console: one statement as written, on a connection of its own that is closed
  // afterwards, so whatever it changes of the session (autocommit, locks, USE) dies with it;
  // up to max_rows of what it read are kept.
  Result<ConsoleOutcome> ExecuteForConsole(std::string_view sql, size_t max_rows);

  // Runs body inside BEGIN … COMMIT; a failed body (or commit) rolls everything back, and so
  // does an exception out of body (answered as an error, the connection closed).
  Status Transaction(const std::function<Status(DbSession&)>& body);

  // Told true when the pool first finds the server gone, false when it reaches it again.
  void OnOutage(std::function<void(bool lost)> listener);

 private:
  struct Pooled {
    st_mysql* connection = nullptr;
    uint64_t generation = 0;
    std::chrono::steady_clock::time_point since;
  };
  Result<Pooled> Acquire();
  Result<Pooled> Fresh();
  void Release(Pooled pooled, bool healthy);
  Result<st_mysql*> Connect() const;
  Result<st_mysql*> ConnectVia(const std::string& socket) const;
  void ConnectionLost(bool drop_idle);
  void Reached();
  template <typename F>
  auto WithSession(F&& f) -> decltype(f(std::declval<DbSession&>()));

  DbOptions options_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<Pooled> idle_;
  size_t open_ = 0;
  // Bumped when a connection is found lost: every older one is suspect (a restarted server
  // dropped them all) and is closed instead of being handed out again.
  uint64_t generation_ = 0;
  bool outage_ = false;
  std::function<void(bool)> outage_listener_;
};

}  // namespace quvix::platform
