// MySQL/MariaDB access: a connection pool, statements with bound parameters only, rows read as text
// maps that answer "" or 0 for columns they lack, and transactions.
#include "platform/db.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include "platform/local_socket.h"

namespace quvix::platform {

namespace {

// Runs SQL on pooled MySQL connections. The pool's Query, Exec, Insert, Update and Transaction go
// through WithSession, which acquires a connection, lends it to a DbSession and releases it.
// Failures mark the session's trace: broken closes the connection, gone announces an outage, and
// sent forbids a repeat. Short statements stay prepared in a cache keyed by connection. That cache
// has its own mutex, which is taken while the pool's mutex is held, so code holding the cache's
// mutex must not call into the pool.
constexpr auto kIdleCheck = std::chrono::seconds(30);
constexpr auto kWaitForConnection = std::chrono::seconds(30);
constexpr unsigned long kInitialBuffer = 256;

struct StmtCloser {
  void operator()(MYSQL_STMT* stmt) const { mysql_stmt_close(stmt); }
};
struct ResultFreer {
  void operator()(MYSQL_RES* res) const { mysql_free_result(res); }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtCloser>;
using ResPtr = std::unique_ptr<MYSQL_RES, ResultFreer>;

// The server is gone (stopped, restarted, unreachable) or dropped this connection.
bool ServerGone(unsigned int error) {
  switch (error) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_ERR_NET_READ:
    case CR_ERR_NET_WRITE:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN: return true;
    default: return false;
  }
}

// The connection can carry nothing more: a later statement would read a stale reply.
bool Unusable(unsigned int error) {
  return ServerGone(error) || error == CR_COMMANDS_OUT_OF_SYNC || error == CR_MALFORMED_PACKET;
}

// The error is read here, while its statement or connection still holds it: closing a statement
// clears the code, and a lost connection would then go back to the pool as healthy.
Error Failure(unsigned int code, const char* text, SessionTrace& trace) {
  // Ordinary SQL errors leave the connection usable, so the trace stays untouched. A duplicate key
  // is Refused; a deadlock or lock timeout is Transient, which tells the caller that another try
  // may succeed.
  if (!Unusable(code)) {
    const bool busy = code == ER_LOCK_DEADLOCK || code == ER_LOCK_WAIT_TIMEOUT;
    return Fail(busy ? ErrorKind::Transient : ErrorKind::Refused, text);
  }
  // These flags are set and not cleared, so a loss is still known after later calls on the same
  // session, such as the ROLLBACK that follows a failed body.
  trace.broken = true;
  trace.gone = trace.gone || ServerGone(code);
  return Fail(ErrorKind::Transient, std::string(ServerGone(code) ? "数据库连接中断: " : "数据库连接出错: ") + text);
}

// Names cannot be bound as parameters, so they are limited to ASCII letters, digits and
// underscores. That rules out backticks and also dotted names such as "db.table".
bool IsIdentifier(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

Error StmtError(MYSQL_STMT* stmt, SessionTrace& trace) {
  return Failure(mysql_stmt_errno(stmt), mysql_stmt_error(stmt), trace);
}
Error ConnectionError(MYSQL* connection, SessionTrace& trace) {
  return Failure(mysql_errno(connection), mysql_error(connection), trace);
}

// Keeps the bound values alive until the statement has run.
struct ParamBinding {
  // The binds point into the three vectors below, which are sized once in the constructor; growing
  // one later would leave dangling pointers.
  std::vector<MYSQL_BIND> binds;
  std::vector<int64_t> ints;
  std::vector<double> doubles;
  std::vector<unsigned long> lengths;

  explicit ParamBinding(const Params& params)
      : binds(params.size()), ints(params.size()), doubles(params.size()), lengths(params.size()) {
    for (size_t i = 0; i < params.size(); ++i) {
      MYSQL_BIND& b = binds[i];
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
              b.buffer_type = MYSQL_TYPE_NULL;
            } else if constexpr (std::is_same_v<T, int64_t>) {
              ints[i] = v;
              b.buffer_type = MYSQL_TYPE_LONGLONG;
              b.buffer = &ints[i];
            } else if constexpr (std::is_same_v<T, double>) {
              doubles[i] = v;
              b.buffer_type = MYSQL_TYPE_DOUBLE;
              b.buffer = &doubles[i];
            } else {
              lengths[i] = static_cast<unsigned long>(v.size());
              b.buffer_type = MYSQL_TYPE_STRING;
              // Text is not copied: the bind points into the caller's Params, which must outlive
              // the execution. The const_cast only satisfies the C struct, since input buffers are
              // just read.
              b.buffer = const_cast<char*>(v.data());
              b.buffer_length = lengths[i];
              b.length = &lengths[i];
            }
          },
          params[i]);
    }
  }
};

Result<Rows> FetchRows(MYSQL_STMT* stmt, MYSQL_RES* meta, SessionTrace& trace) {
  // Must be set before the result is stored: only then does the client work out each column's
  // longest value, which sizes the buffers below.
  bool update_max = true;
  mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
  if (mysql_stmt_store_result(stmt) != 0) return StmtError(stmt, trace);
  unsigned int count = mysql_num_fields(meta);
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  std::vector<MYSQL_BIND> binds(count);
  std::vector<std::string> buffers(count);
  std::vector<unsigned long> lengths(count);
  std::vector<my_bool> nulls(count), errors(count);
  for (unsigned int i = 0; i < count; ++i) {
    // A longest value of 1000 gives 1001 bytes, one of 10 gives 257. The extra byte lets a value
    // of full length pass the strict comparison in the copy step.
    buffers[i].resize(std::max(fields[i].max_length, kInitialBuffer) + 1);
    // Numbers and dates are also fetched as text; Row::Int and Row::Double parse them again on
    // demand.
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].buffer = buffers[i].data();
    binds[i].buffer_length = static_cast<unsigned long>(buffers[i].size());
    binds[i].length = &lengths[i];
    binds[i].is_null = &nulls[i];
    binds[i].error = &errors[i];
  }
  if (mysql_stmt_bind_result(stmt, binds.data()) != 0) return StmtError(stmt, trace);
  Rows rows;
  for (;;) {
    int status = mysql_stmt_fetch(stmt);
    if (status == MYSQL_NO_DATA) break;
    // Only 1 is an error. A truncation status goes on to the loop below, which handles it per
    // column.
    if (status == 1) return StmtError(stmt, trace);
    Row row;
    for (unsigned int i = 0; i < count; ++i) {
      std::string value;
      // NULL leaves the value empty, so a Row cannot tell NULL from "".
      if (!nulls[i]) {
        value.resize(lengths[i]);
        if (lengths[i] < binds[i].buffer_length) {
          std::copy_n(buffers[i].data(), lengths[i], value.data());
        } else if (lengths[i] > 0) {  // truncated: fetch the whole value
          MYSQL_BIND whole{};
          whole.buffer_type = MYSQL_TYPE_STRING;
          whole.buffer = value.data();
          whole.buffer_length = lengths[i];
          if (mysql_stmt_fetch_column(stmt, &whole, i, 0) != 0) return StmtError(stmt, trace);
        }
      }
      row.Set(fields[i].name, std::move(value));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

using StatementOutcome = std::variant<Rows, ExecResult>;

Result<StmtPtr> PrepareStatement(MYSQL* connection, std::string_view sql, SessionTrace& trace) {
  // The owner closes the statement on the early returns, after the error has been read from it.
  StmtPtr stmt(mysql_stmt_init(connection));
  if (!stmt) return ConnectionError(connection, trace);
  if (mysql_stmt_prepare(stmt.get(), sql.data(), static_cast<unsigned long>(sql.size())) != 0)
    return StmtError(stmt.get(), trace);
  return stmt;
}

// Statements stay prepared on their connection, so a worker's repeated query costs one round trip
// instead of three (prepare, execute, close). A failed statement is closed rather than trusted
// again; a connection's statements go when it is closed.
//
// Long texts are built from lists (multi-row inserts, IN (…) of many ids) and few come twice,
// but those that do come many times over: a batch's runs repeat their inserts, whose preparing
// costs the server as much as running them. So a few long ones are kept apart from the rest, up
// to a run's size: the server holds some 300 bytes for each parameter of a kept statement.
class PreparedStatements {
 public:
  // A kept statement, or one prepared for this run alone (`owned`).
  struct Statement {
    MYSQL_STMT* stmt = nullptr;
    StmtPtr owned;
  };

  Result<Statement> Prepare(MYSQL* connection, std::string_view sql, SessionTrace& trace) {
    {
      std::lock_guard lock(mutex_);
      Kept& kept = KeptFor(connection, sql);
      auto found = kept.find(std::string(sql));
      if (found != kept.end()) return Statement{found->second, nullptr};
    }
    auto stmt = PrepareStatement(connection, sql, trace);
    if (!stmt) return stmt.failure();
    if (IsLong(sql) && mysql_stmt_param_count(stmt->get()) > kMostKeptParameters) {
      MYSQL_STMT* once = stmt->get();
      return Statement{once, std::move(stmt).value()};
    }
    std::lock_guard lock(mutex_);
    Kept& kept = KeptFor(connection, sql);
    // Texts built from lists still vary: keep each kind's store small.
    if (kept.size() >= (IsLong(sql) ? kLongKeptPerConnection : kKeptPerConnection)) CloseAll(kept);
    return Statement{kept.emplace(std::string(sql), stmt->release()).first->second, nullptr};
  }

  void Forget(MYSQL* connection, std::string_view sql) {
    std::lock_guard lock(mutex_);
    Kept& kept = KeptFor(connection, sql);
    if (auto it = kept.find(std::string(sql)); it != kept.end()) {
      mysql_stmt_close(it->second);
      kept.erase(it);
    }
  }

  // Before the connection itself is closed.
  void ForgetConnection(MYSQL* connection) {
    std::lock_guard lock(mutex_);
    auto it = by_connection_.find(connection);
    if (it == by_connection_.end()) return;
    CloseAll(it->second.short_texts);
    CloseAll(it->second.long_texts);
    by_connection_.erase(it);
  }

 private:
  static constexpr size_t kKeptPerConnection = 64;
  // A batch run's three inserts (about 500 photos: 7,600 parameters in all) and its last run's.
  static constexpr size_t kLongKeptPerConnection = 6;
  static constexpr unsigned long kMostKeptParameters = 8000;
  static constexpr size_t kLongestShort = 512;
  using Kept = std::unordered_map<std::string, MYSQL_STMT*>;
  struct Connection {
    Kept short_texts, long_texts;
  };
  static bool IsLong(std::string_view sql) { return sql.size() > kLongestShort; }
  static void CloseAll(Kept& kept) {
    for (auto& [sql, stmt] : kept) mysql_stmt_close(stmt);
    kept.clear();
  }
  Kept& KeptFor(MYSQL* connection, std::string_view sql) {
    Connection& c = by_connection_[connection];
    return IsLong(sql) ? c.long_texts : c.short_texts;
  }

  std::mutex mutex_;
  std::unordered_map<MYSQL*, Connection> by_connection_;
};

// Never destroyed: a pool closed at exit may still hand its connections back.
PreparedStatements& Prepared() {
  static auto* statements = new PreparedStatements;
  return *statements;
}

void CloseConnection(MYSQL* connection) {
  // Statements have to be closed while their connection exists. The cache is also keyed by
  // address, so a later connection allocated at the same place would otherwise find stale
  // statements.
  Prepared().ForgetConnection(connection);
  mysql_close(connection);
}

Result<StatementOutcome> Execute(MYSQL_STMT* stmt, std::string_view sql, const Params& params, SessionTrace& trace) {
  // mysql_stmt_bind_param takes no count and reads as many binds as the statement has marks, so a
  // shorter list would be read past its end.
  if (mysql_stmt_param_count(stmt) != params.size())
    return Fail(ErrorKind::InvalidInput, "SQL 参数个数不匹配: " + std::string(sql));
  ParamBinding binding(params);
  if (!params.empty() && mysql_stmt_bind_param(stmt, binding.binds.data()) != 0) return StmtError(stmt, trace);
  // Set before executing, because a connection lost during the call leaves open whether the server
  // ran the statement. A failure while preparing comes earlier and leaves the flag alone.
  trace.sent = true;
  if (mysql_stmt_execute(stmt) != 0) return StmtError(stmt, trace);
  ResPtr meta(mysql_stmt_result_metadata(stmt));
  // No metadata means the statement produces no columns, as with INSERT or UPDATE.
  if (!meta) return StatementOutcome(ExecResult{mysql_stmt_affected_rows(stmt), mysql_stmt_insert_id(stmt)});
  auto rows = FetchRows(stmt, meta.get(), trace);
  // Frees the buffered rows so that a kept statement can be executed again. It runs after a failed
  // fetch too, whose error has already been copied.
  mysql_stmt_free_result(stmt);
  if (!rows) return rows.failure();
  return StatementOutcome(std::move(rows).value());
}

Result<StatementOutcome> RunStatement(MYSQL* connection, std::string_view sql, const Params& params,
                                      SessionTrace& trace) {
  auto prepared = Prepared().Prepare(connection, sql, trace);
  if (!prepared) return prepared.failure();
  auto outcome = Execute(prepared->stmt, sql, params, trace);
  if (!outcome && !prepared->owned) Prepared().Forget(connection, sql);
  return outcome;
}

// Adds quotes but escapes nothing, so the name must have passed IsIdentifier first.
std::string QuoteIdentifier(std::string_view name) { return "`" + std::string(name) + "`"; }

// One statement for all rows; every row names the same columns in the same order.
Result<std::string> BuildInsert(std::string_view table, std::span<const Fields> rows, Params& params) {
  if (!IsIdentifier(table) || rows.empty() || rows.front().empty()) return Fail("无效的表名或字段");
  const Fields& first = rows.front();
  // Rows {a:1, b:2} and {a:3, b:4} produce the columns a,b, then VALUES (?,?),(?,?), and params 1,
  // 2, 3, 4.
  std::string columns, marks;
  for (const auto& [column, value] : first) {
    if (!IsIdentifier(column)) return Fail("无效的字段名: " + column);
    columns += (columns.empty() ? "" : ",") + QuoteIdentifier(column);
    marks += marks.empty() ? "?" : ",?";
  }
  std::string values;
  for (const Fields& row : rows) {
    if (row.size() != first.size()) return Fail("无效的表名或字段");
    for (size_t i = 0; i < row.size(); ++i) {
      // Marks are matched by position, so a row with its columns in another order would store
      // values under the wrong names.
      if (row[i].first != first[i].first) return Fail("无效的字段名: " + row[i].first);
      params.push_back(row[i].second);
    }
    values += (values.empty() ? "(" : ",(") + marks + ")";
  }
  return "INSERT INTO " + QuoteIdentifier(table) + " (" + columns + ") VALUES " + values;
}

Result<std::string> BuildUpdate(std::string_view table, const Fields& fields, std::string_view where,
                                const Params& where_params, Params& params) {
  // An empty condition is refused rather than updating the whole table.
  if (!IsIdentifier(table) || fields.empty() || where.empty()) return Fail("无效的表名、字段或条件");
  std::string sets;
  for (const auto& [column, value] : fields) {
    if (!IsIdentifier(column)) return Fail("无效的字段名: " + column);
    if (!sets.empty()) sets += ",";
    sets += QuoteIdentifier(column) + "=?";
    params.push_back(value);
  }
  // The condition's values come last because its marks do: SET a=?,b=? WHERE id=? takes a, b, id.
  // The condition itself is inserted as given, so values belong in where_params.
  params.insert(params.end(), where_params.begin(), where_params.end());
  return "UPDATE " + QuoteIdentifier(table) + " SET " + sets + " WHERE " + std::string(where);
}

}  // namespace

std::string Row::Text(std::string_view column) const {
  auto it = columns_.find(column);
  return it == columns_.end() ? std::string() : it->second;
}

int64_t Row::Int(std::string_view column) const {
  auto it = columns_.find(column);
  if (it == columns_.end()) return 0;
  int64_t value = 0;
  const std::string& text = it->second;
  // Parsing stops at the first character that is no digit: "12.7" gives 12. Text that does not
  // start as an integer takes the other path: "+5" gives 5 and "" gives 0.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{})
    return static_cast<int64_t>(Double(column));
  return value;
}

double Row::Double(std::string_view column) const {
  auto it = columns_.find(column);
  if (it == columns_.end()) return 0;
  return std::strtod(it->second.c_str(), nullptr);
}

Result<Rows> DbSession::Query(std::string_view sql, const Params& params) {
  auto outcome = RunStatement(connection_, sql, params, trace_);
  if (!outcome) return outcome.failure();
  // A statement without a result set has still run; it just gives no rows.
  if (auto* rows = std::get_if<Rows>(&outcome.value())) return std::move(*rows);
  return Rows{};
}

Result<ExecResult> DbSession::Exec(std::string_view sql, const Params& params) {
  auto outcome = RunStatement(connection_, sql, params, trace_);
  if (!outcome) return outcome.failure();
  if (auto* exec = std::get_if<ExecResult>(&outcome.value())) return *exec;
  return ExecResult{};
}

Result<ExecResult> DbSession::Insert(std::string_view table, const Fields& fields) {
  Params params;
  auto sql = BuildInsert(table, std::span<const Fields>(&fields, 1), params);
  if (!sql) return sql.failure();
  return Exec(*sql, params);
}

Result<ExecResult> DbSession::InsertMany(std::string_view table, const std::vector<Fields>& rows,
                                         size_t rows_per_statement) {
  // At least 1, since a step of 0 would never end the loop.
  const size_t chunk = std::max<size_t>(1, rows_per_statement);
  ExecResult total;
  // 250 rows in chunks of 100 become statements of 100, 100 and 50. Each stands alone: if the
  // third fails, the first two stay inserted unless the caller runs this inside Transaction.
  for (size_t start = 0; start < rows.size(); start += chunk) {
    Params params;
    auto sql = BuildInsert(table, std::span(rows).subspan(start, std::min(chunk, rows.size() - start)), params);
    if (!sql) return sql.failure();
    auto done = Exec(*sql, params);
    if (!done) return done.failure();
    // MySQL reports the first generated id of a multi-row insert, so the first chunk's id belongs
    // to the first row overall.
    if (start == 0) total.insert_id = done->insert_id;
    total.affected_rows += done->affected_rows;
  }
  return total;
}

Result<ExecResult> DbSession::Update(std::string_view table, const Fields& fields, std::string_view where,
                                     const Params& where_params) {
  Params params;
  auto sql = BuildUpdate(table, fields, where, where_params, params);
  if (!sql) return sql.failure();
  return Exec(*sql, params);
}

Status DbSession::Raw(std::string_view sql, bool work) {
  // Callers pass false for statements that change no data themselves, START TRANSACTION and
  // ROLLBACK, so that a loss there does not rule out a second attempt.
  if (work) trace_.sent = true;
  if (mysql_real_query(connection_, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
    return ConnectionError(connection_, trace_);
  // Drain any result so the connection stays usable; the console shows no rows.
  do {
    if (MYSQL_RES* res = mysql_store_result(connection_)) mysql_free_result(res);
  } while (mysql_next_result(connection_) == 0);
  // The loop ends both when no result is left and when fetching the next one failed; the error
  // code tells them apart.
  if (mysql_errno(connection_) != 0) return ConnectionError(connection_, trace_);
  return {};
}

Result<ConsoleOutcome> DbSession::RawForConsole(std::string_view sql, size_t max_rows) {
  trace_.sent = true;
  if (mysql_real_query(connection_, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
    return ConnectionError(connection_, trace_);
  ConsoleOutcome outcome;
  do {
    MYSQL_RES* res = mysql_store_result(connection_);
    if (!res) {
      // No result and no columns means a statement without rows, whose count is added up. The
      // continue goes to the loop condition, so the next result is still fetched.
      if (mysql_field_count(connection_) == 0) outcome.affected_rows += mysql_affected_rows(connection_);
      continue;
    }
    // Each result set replaces the columns and rows of the one before, while affected_rows carries
    // over. The row count is the full one: with max_rows 100 and 5000 rows, 100 are kept and 5000
    // reported.
    outcome = ConsoleOutcome{{}, {}, mysql_num_rows(res), outcome.affected_rows};
    const unsigned int width = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    for (unsigned int i = 0; i < width; ++i) outcome.columns.emplace_back(fields[i].name);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      // The result is already buffered on the client, so stopping early leaves nothing unread on
      // the connection.
      if (outcome.rows.size() >= max_rows) break;
      // Lengths are needed because a value may contain NUL bytes. Unlike in Row, NULL stays
      // distinct from an empty text here.
      unsigned long* lengths = mysql_fetch_lengths(res);
      auto& kept = outcome.rows.emplace_back();
      for (unsigned int i = 0; i < width; ++i)
        kept.push_back(row[i] ? std::optional<std::string>(std::string(row[i], lengths[i])) : std::nullopt);
    }
    mysql_free_result(res);
  } while (mysql_next_result(connection_) == 0);
  if (mysql_errno(connection_) != 0) return ConnectionError(connection_, trace_);
  return outcome;
}

DbPool::DbPool(DbOptions options) : options_(std::move(options)) {}

DbPool::~DbPool() {
  std::lock_guard lock(mutex_);
  // Only idle connections are closed here; the pool must outlive the calls that have borrowed one.
  for (const Pooled& pooled : idle_) CloseConnection(pooled.connection);
  idle_.clear();
}

void DbPool::OnOutage(std::function<void(bool lost)> listener) {
  std::lock_guard lock(mutex_);
  outage_listener_ = std::move(listener);
}

Result<st_mysql*> DbPool::Connect() const {
  const std::string socket = PresentSocket(options_.socket, "mysql", options_.host, options_.port);
  if (!socket.empty()) {
    auto local = ConnectVia(socket);
    // Only a socket nobody listens on sends the pool to TCP: a server that answered late or said
    // no there would do the same over TCP, after a second wait.
    if (local || local.kind() != ErrorKind::NotFound) return local;
  }
  return ConnectVia("");
}

// Over the unix socket when one is given, else over TCP to host:port. A socket that cannot be
// reached at all fails as NotFound.
Result<st_mysql*> DbPool::ConnectVia(const std::string& socket) const {
  MYSQL* connection = mysql_init(nullptr);
  if (!connection) return Fail(ErrorKind::Transient, "数据库连接失败: out of memory");
  const auto seconds = [](std::chrono::seconds s) {
    // At least one second: a negative count would otherwise wrap to a huge unsigned timeout.
    return static_cast<unsigned int>(std::max<int64_t>(1, s.count()));
  };
  const unsigned int connect_timeout = seconds(options_.connect_timeout);
  const unsigned int read_timeout = seconds(options_.read_timeout);
  const unsigned int write_timeout = seconds(options_.write_timeout);
  // Options take effect only when set before connecting. utf8mb4 covers four-byte characters such
  // as emoji, which MySQL's three-byte utf8 cannot hold.
  mysql_options(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(connection, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_options(connection, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
  mysql_options(connection, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);
  const bool local = !socket.empty();
  if (!mysql_real_connect(connection, local ? "localhost" : options_.host.c_str(), options_.user.c_str(),
                          options_.password.c_str(), options_.database.c_str(),
                          local ? 0u : static_cast<unsigned int>(options_.port), local ? socket.c_str() : nullptr, 0)) {
    // Message and code are read before mysql_close frees the handle that holds them.
    std::string message = std::string("数据库连接失败: ") + mysql_error(connection);
    const bool unreachable = local && mysql_errno(connection) == CR_CONNECTION_ERROR;
    mysql_close(connection);
    return Fail(unreachable ? ErrorKind::NotFound : ErrorKind::Transient, message);
  }
  return connection;
}

// Only the change is told, once per outage: a restart fails many calls at once.
void DbPool::ConnectionLost(bool drop_idle) {
  // The listener is copied under the lock and called after it, so it may itself use the pool
  // without deadlocking.
  std::function<void(bool)> tell;
  {
    std::lock_guard lock(mutex_);
    if (drop_idle) {
      // Borrowed connections cannot be closed from here. The new number marks them as old, and
      // Release closes them when they come back.
      ++generation_;
      for (const Pooled& pooled : idle_) CloseConnection(pooled.connection);
      // With 3 idle and 2 borrowed, open_ falls from 5 to 2.
      open_ -= idle_.size();
      idle_.clear();
    }
    if (!outage_) tell = outage_listener_;
    outage_ = true;
  }
  // Several slots may have come free at once, so all waiters look again.
  available_.notify_all();
  if (tell) tell(true);
}

void DbPool::Reached() {
  std::function<void(bool)> tell;
  {
    std::lock_guard lock(mutex_);
    // The usual case: no outage was on, so there is nothing to tell.
    if (!outage_) return;
    outage_ = false;
    tell = outage_listener_;
  }
  if (tell) tell(false);
}

// A slot is already counted in open_; a failed connect gives it back.
Result<DbPool::Pooled> DbPool::Fresh() {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    // Read before connecting: if an outage is noticed meanwhile, this connection carries the old
    // number and is closed on release instead of being pooled.
    generation = generation_;
  }
  auto connection = Connect();
  if (!connection) {
    {
      std::lock_guard lock(mutex_);
      --open_;
    }
    // Idle connections are kept, since a failed connect does not prove them dead. The call also
    // wakes those waiting for the slot just given back.
    ConnectionLost(false);
    return connection.failure();
  }
  Reached();
  return Pooled{*connection, generation, std::chrono::steady_clock::now()};
}

Result<DbPool::Pooled> DbPool::Acquire() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!idle_.empty()) {
      // The most recently used connection is taken first; it is the least likely to need a ping.
      Pooled pooled = idle_.back();
      idle_.pop_back();
      // The ping and the connect can block on the network, so neither runs under the lock.
      lock.unlock();
      // A long-idle connection may have been closed by the server (or the server restarted).
      if (std::chrono::steady_clock::now() - pooled.since < kIdleCheck || mysql_ping(pooled.connection) == 0)
        return pooled;
      CloseConnection(pooled.connection);
      // The replacement inherits the closed connection's slot, so open_ does not change.
      return Fresh();
    }
    if (open_ < options_.max_connections) {
      // Counted before unlocking, or two threads could both take the last slot.
      ++open_;
      lock.unlock();
      return Fresh();
    }
    // Waking up reserves nothing; the loop checks again under the lock. The time limit applies to
    // each wait.
    if (!available_.wait_for(lock, kWaitForConnection,
                             [this] { return !idle_.empty() || open_ < options_.max_connections; }))
      return Fail(ErrorKind::Transient, "数据库连接失败: 连接池已满");
  }
}

void DbPool::Release(Pooled pooled, bool healthy) {
  {
    std::lock_guard lock(mutex_);
    // A healthy connection from before an outage is closed too, because its number no longer
    // matches.
    if (healthy && pooled.generation == generation_) {
      pooled.since = std::chrono::steady_clock::now();
      idle_.push_back(pooled);
    } else {
      CloseConnection(pooled.connection);
      --open_;
    }
  }
  available_.notify_one();
}

// A statement that failed on a lost connection before the server could have run any of it is
// tried once more on a new connection, so the first call after a restart already works. An
// exception out of f closes the connection: the server then rolls back whatever was open.
template <typename F>
auto DbPool::WithSession(F&& f) -> decltype(f(std::declval<DbSession&>())) {
  for (int attempt = 1;; ++attempt) {
    auto pooled = Acquire();
    if (!pooled) return pooled.failure();
    DbSession session(pooled->connection);
    try {
      auto result = f(session);
      // Comes before a retry so that the idle connections, probably just as dead, are gone and the
      // second attempt opens a new one.
      if (session.trace_.gone) ConnectionLost(true);
      Release(*pooled, !session.trace_.broken);
      // A repeat needs a lost server, nothing sent and a first attempt. Failing to prepare
      // qualifies; failing in mysql_stmt_execute does not, even for a kept statement, since the
      // server may have run it.
      if (result || !session.trace_.gone || session.trace_.sent || attempt == 2) return result;
    } catch (const std::exception& e) {
      Release(*pooled, false);
      // Exceptions end here as failures, so callers have only the Result to check.
      return Fail(std::string("数据库操作异常: ") + e.what());
    } catch (...) {
      Release(*pooled, false);
      return Fail("数据库操作异常");
    }
  }
}

Result<Rows> DbPool::Query(std::string_view sql, const Params& params) {
  return WithSession([&](DbSession& s) { return s.Query(sql, params); });
}
Result<ExecResult> DbPool::Exec(std::string_view sql, const Params& params) {
  return WithSession([&](DbSession& s) { return s.Exec(sql, params); });
}
Result<ExecResult> DbPool::Insert(std::string_view table, const Fields& fields) {
  return WithSession([&](DbSession& s) { return s.Insert(table, fields); });
}
Result<ExecResult> DbPool::Update(std::string_view table, const Fields& fields, std::string_view where,
                                  const Params& where_params) {
  return WithSession([&](DbSession& s) { return s.Update(table, fields, where, where_params); });
}

Result<ConsoleOutcome> DbPool::ExecuteForConsole(std::string_view sql, size_t max_rows) {
  // A connection of its own, outside open_: it works while the pool is full, and session changes
  // made by console statements, such as SET, end with it instead of reaching other callers.
  auto connection = Connect();
  if (!connection) return connection.failure();
  DbSession session(*connection);
  auto outcome = session.RawForConsole(sql, max_rows);
  CloseConnection(*connection);
  return outcome;
}

// The body can run twice: if its first statement cannot be prepared because the connection is
// lost, WithSession starts over on a new one. Whatever the body does outside the database must
// bear being repeated.
Status DbPool::Transaction(const std::function<Status(DbSession&)>& body) {
  return WithSession([&](DbSession& s) -> Status {
    if (Status begun = s.Raw("START TRANSACTION", false); !begun) return begun;
    Status outcome = body(s);
    // Counts as work: if the connection drops here, the server may already have committed, so the
    // transaction is not repeated.
    if (outcome) outcome = s.Raw("COMMIT", true);
    // Its result is ignored so that the first error reaches the caller. If the rollback fails on a
    // lost connection, Release closes that connection, which ends the transaction as well.
    if (!outcome) (void)s.Raw("ROLLBACK", false);
    return outcome;
  });
}

}  // namespace quvix::platform
