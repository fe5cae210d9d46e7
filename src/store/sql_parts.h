#pragma once
// Pieces the stores build their statements from; only stores include this.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// A WHERE clause and its bound parameters, built from a page's filter.
struct Where {
  std::string sql;
  platform::Params params;
};

// "?,?,?" for an IN list, each value appended to params (ids: platform::IdMarks).
template <typename T>
std::string Marks(const std::vector<T>& values, platform::Params& params) {
  std::string marks;
  for (const T& value : values) {
    marks += marks.empty() ? "?" : ",?";
    if constexpr (std::is_same_v<T, int>) params.emplace_back(int64_t{value});
    else params.emplace_back(value);
  }
  return marks;
}

inline std::string StatusMarks(const std::vector<int>& statuses, platform::Params& params) {
  return Marks(statuses, params);
}

// The rows of the table the clause picks.
inline Result<int64_t> CountWhere(platform::DbPool& db, std::string_view table, const Where& where) {
  auto rows = db.Query("SELECT COUNT(*) AS n FROM " + std::string(table) + " WHERE " + where.sql, where.params);
  if (!rows) return rows.failure();
  if (rows->empty()) return Fail("计数为空");
  return rows->front().Int("n");
}

}  // namespace quvix::store
