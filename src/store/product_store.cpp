// Conditional moves of product rows: the affected-row count says who won.
#include "store/product_store.h"

#include <ctime>

namespace quvix::store {

Result<bool> MoveProduct(platform::DbPool& db, int64_t product_id, const models::ProductMove& move) {
  auto moved = db.Exec("UPDATE fa_producttask SET status = ?, update_time = ? WHERE id = ? AND status = ?",
                       {int64_t{move.to}, int64_t{std::time(nullptr)}, product_id, int64_t{move.from}});
  if (!moved) return moved.failure();
  return moved->affected_rows == 1;
}

Status NoteFailReason(platform::DbPool& db, int64_t product_id, const std::string& reason) {
  auto noted = db.Exec("UPDATE fa_producttask SET fail_reason = ? WHERE id = ?", {reason, product_id});
  if (!noted) return noted.failure();
  return {};
}

Result<std::optional<int64_t>> ProductStatusNow(platform::DbPool& db, int64_t product_id) {
  auto rows = db.Query("SELECT status FROM fa_producttask WHERE id = ?", {product_id});
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<int64_t>();
  return std::optional<int64_t>(rows->front().Int("status"));
}

}  // namespace quvix::store
