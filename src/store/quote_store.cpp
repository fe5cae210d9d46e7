// fa_quote.
#include "store/quote_store.h"

namespace quvix::store {

// Looks up and writes quote rows by quote id. Reads ignore the shop and take the lowest row id, so
// they give the same row while several shops hold the quote, whereas an update is limited to one
// shop's row. Updating and adding are separate calls, and neither falls back to the other.
Result<std::optional<models::Quote>> FindQuote(platform::DbPool& db, const std::string& quote_id) {
  auto rows = db.Query("SELECT * FROM fa_quote WHERE quote_id = ? ORDER BY id LIMIT 1", {quote_id});
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<models::Quote>();
  return std::optional(models::QuoteFromRow(rows->front()));
}

Result<std::optional<std::string>> QuoteOptionValue(platform::DbPool& db, const std::string& quote_id) {
  auto rows = db.Query("SELECT optionvalue FROM fa_quote WHERE quote_id = ? ORDER BY id LIMIT 1", {quote_id});
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<std::string>();
  return std::optional(rows->front().Text("optionvalue"));
}

Result<bool> QuoteKnown(platform::DbPool& db, const std::string& quote_id) {
  auto rows = db.Query("SELECT COUNT(*) AS n FROM fa_quote WHERE quote_id = ?", {quote_id});
  if (!rows) return rows.failure();
  return !rows->empty() && rows->front().Int("n") > 0;
}

Status UpdateQuote(platform::DbPool& db, const std::string& quote_id, int64_t shop_id, const platform::Fields& fields) {
  // Success means the statement ran. If the shop has no row of this quote id, nothing is written
  // and the result is still success.
  auto updated = db.Update("fa_quote", fields, "quote_id = ? AND shop_id = ?", {quote_id, shop_id});
  if (!updated) return updated.failure();
  return {};
}

Status AddQuote(platform::DbPool& db, const std::string& quote_id, int64_t shop_id, const platform::Fields& fields,
                int64_t now) {
  // The caller's fields must not name these three columns again, since an INSERT cannot list a
  // column twice.
  platform::Fields row = {{"quote_id", quote_id}, {"shop_id", shop_id}, {"create_time", now}};
  row.insert(row.end(), fields.begin(), fields.end());
  auto inserted = db.Insert("fa_quote", row);
  if (!inserted) return inserted.failure();
  return {};
}

}  // namespace quvix::store
