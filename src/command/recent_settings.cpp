/*
 * Keeps settings rows in one process-wide map behind a mutex. After a miss the caller queries the
 * database itself, then hands the row back with the generation the lookup gave it; clearing the
 * map raises that number, so a row read before the clearing is dropped. The lock is not held
 * during the query, so two callers may miss together and both read.
 */
#include "command/recent_settings.h"

#include <chrono>
#include <map>
#include <mutex>
#include <tuple>

namespace quvix::command {

namespace {

using Clock = std::chrono::steady_clock;
// How stale a row may be when the table was changed outside the program.
constexpr auto kKeptFor = std::chrono::seconds(5);

using Key = std::tuple<const platform::DbPool*, std::string, std::string, std::string>;

struct Kept {
  // Empty means the table had no such row, which is an answer worth keeping too.
  std::optional<models::ConfigRow> row;
  Clock::time_point read_at;
};

struct Recent {
  std::mutex mutex;
  std::map<Key, Kept> rows;
  uint64_t generation = 0;
};

Recent& Rows() {
  static Recent recent;
  return recent;
}

// Pools are told apart by address, not by what they connect to.
Key KeyOf(const platform::DbPool& db, const models::ConfigKey& key) { return {&db, key.group, key.title, key.rule}; }

}  // namespace

RecentLookup FindRecentSettingsRow(const platform::DbPool& db, const models::ConfigKey& key) {
  Recent& recent = Rows();
  std::lock_guard lock(recent.mutex);
  auto it = recent.rows.find(KeyOf(db, key));
  if (it == recent.rows.end() || Clock::now() - it->second.read_at > kKeptFor) return {std::nullopt, recent.generation};
  return {it->second.row, recent.generation};
}

void KeepSettingsRow(const platform::DbPool& db, const models::ConfigKey& key, std::optional<models::ConfigRow> row,
                     uint64_t generation) {
  Recent& recent = Rows();
  const auto now = Clock::now();
  std::lock_guard lock(recent.mutex);
  if (generation != recent.generation) return;
  // Sweeping expired rows on each store keeps the map from growing with keys no longer read.
  std::erase_if(recent.rows, [&](const auto& entry) { return now - entry.second.read_at > kKeptFor; });
  recent.rows[KeyOf(db, key)] = {std::move(row), now};
}

void ForgetRecentSettings() {
  Recent& recent = Rows();
  std::lock_guard lock(recent.mutex);
  recent.rows.clear();
  ++recent.generation;
}

}  // namespace quvix::command
