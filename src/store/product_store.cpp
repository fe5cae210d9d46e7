// Product rows: conditional moves (the affected-row count says who won) and their reads.
#include "store/product_store.h"

#include <ctime>

namespace quvix::store {

namespace {

// Reads and updates single product rows with one statement per call, holding no transaction or
// state between calls. A status change is a compare-and-set inside the UPDATE, so callers can race
// for a row without locking it first. Reads keep three outcomes apart: a database failure is
// passed on with its error, a missing row is an empty result, and a found row is converted.
Result<std::optional<models::Product>> FirstProduct(const Result<platform::Rows>& rows) {
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<models::Product>();
  return std::optional<models::Product>(models::ProductFromRow(rows->front()));
}

}  // namespace

Result<bool> MoveProduct(platform::DbPool& db, int64_t product_id, const models::ProductMove& move, StampTime stamp) {
  // The old status is part of the WHERE, so the check and the write cannot be split by another
  // caller. The update_time variant binds four values and the other three, in the order of their
  // question marks.
  auto moved = stamp == StampTime::Yes
                   ? db.Exec("UPDATE fa_producttask SET status = ?, update_time = ? WHERE id = ? AND status = ?",
                             {int64_t{move.to}, int64_t{std::time(nullptr)}, product_id, int64_t{move.from}})
                   : db.Exec("UPDATE fa_producttask SET status = ? WHERE id = ? AND status = ?",
                             {int64_t{move.to}, product_id, int64_t{move.from}});
  if (!moved) return moved.failure();
  // If two callers make the same move, the first changes one row and gets true. The second finds
  // the status already changed, matches no row and gets false, which is not a failure.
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

Result<std::optional<models::Product>> FindProduct(platform::DbPool& db, int64_t product_id) {
  return FirstProduct(db.Query("SELECT * FROM fa_producttask WHERE id = ?", {product_id}));
}

Result<std::vector<models::Product>> ProductsByIds(platform::DbPool& db, const std::vector<int64_t>& ids) {
  std::vector<models::Product> products;
  // An IN list needs at least one value, so an empty request returns an empty list without a
  // query.
  if (ids.empty()) return products;
  platform::Params params;
  // IdMarks supplies the question marks and fills params in the same call. Ids without a row are
  // simply absent, so the result can be shorter than ids and need not follow its order.
  auto rows = db.Query(
      "SELECT * FROM fa_producttask WHERE id IN (" + platform::IdMarks(ids, params) + ") ORDER BY id ASC", params);
  if (!rows) return rows.failure();
  for (const auto& row : *rows) products.push_back(models::ProductFromRow(row));
  return products;
}

Result<std::optional<models::Product>> ProductOfGroup(platform::DbPool& db, int64_t shop_id,
                                                      const std::string& quote_id, int64_t group_id) {
  return FirstProduct(
      db.Query("SELECT * FROM fa_producttask WHERE quote_id = ? AND group_id = ? AND shop_id = ? LIMIT 1",
               {quote_id, group_id, shop_id}));
}

Result<std::optional<int64_t>> GroupProductAt(platform::DbPool& db, int64_t shop_id, const std::string& quote_id,
                                              int64_t group_id, int status) {
  // The status is tested in the query, so a group whose products are all at other statuses looks
  // the same as a group with none. With several matches the lowest id wins.
  auto rows = db.Query(
      "SELECT id FROM fa_producttask WHERE group_id = ? AND shop_id = ? AND quote_id = ? AND status = ? ORDER BY id "
      "LIMIT 1",
      {group_id, shop_id, quote_id, int64_t{status}});
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<int64_t>();
  return std::optional<int64_t>(rows->front().Int("id"));
}

}  // namespace quvix::store
