// Draft goods box rows: the page's list and deletes, the pull's inserts, the steps' reads and
// writes, and conditional moves (the affected-row count says who won).
#include "store/draft_row_store.h"

#include <ctime>
#include <string>

#include "store/sql_parts.h"

namespace quvix::store {

namespace {

// Step and status arrive one higher than stored, which leaves 0 free to mean "no filter": step 1
// looks for step_status = 0, and step 0 adds no condition. Each condition adds its text and its
// value together, so marks and params stay in step.
Where ListWhere(const models::DraftListFilter& filter) {
  Where where{"shop_id = ?", {filter.shop_id}};
  if (filter.step > 0) {
    where.sql += " AND step_status = ?";
    where.params.emplace_back(filter.step - 1);
  }
  if (filter.status > 0) {
    where.sql += " AND status = ?";
    where.params.emplace_back(filter.status - 1);
  }
  // Bound as text, the form in which GoodsFromRow reads this column.
  if (filter.goods_id > 0) {
    where.sql += " AND goods_id = ?";
    where.params.emplace_back(std::to_string(filter.goods_id));
  }
  return where;
}

// "shop_id = ? AND id IN (?, …)" over the listed ids, or the whole shop when none are listed.
Where RowsOf(int64_t shop_id, const std::vector<int64_t>& ids) {
  // The shop condition is there with or without ids, so an id that belongs to another shop matches
  // nothing.
  Where where{"shop_id = ?", {shop_id}};
  if (!ids.empty()) where.sql += " AND id IN (" + platform::IdMarks(ids, where.params) + ")";
  return where;
}

constexpr const char* kGoodsColumns =
    "id, shop_id, goods_id, goods_title, sizemb_id, productmb_id, quotemb_id, status, step_status, is_pullok, "
    "create_time, update_time";

// Fills DraftGoods by position, so the order here must follow the order of its fields. Every
// column read here must also be listed in kGoodsColumns.
models::DraftGoods GoodsFromRow(const platform::Row& r) {
  return {r.Int("id"),          r.Int("shop_id"),      r.Text("goods_id"),   r.Text("goods_title"),
          r.Int("sizemb_id"),   r.Int("productmb_id"), r.Int("quotemb_id"),  r.Int("status"),
          r.Int("step_status"), r.Int("is_pullok"),    r.Int("create_time"), r.Int("update_time")};
}

Result<std::vector<models::DraftGoods>> Goods(const Result<platform::Rows>& rows) {
  if (!rows) return rows.failure();
  std::vector<models::DraftGoods> goods;
  goods.reserve(rows->size());
  for (const auto& row : *rows) goods.push_back(GoodsFromRow(row));
  return goods;
}

}  // namespace

// The status check and the write are one UPDATE, so when two callers try the same move and `to` is
// not in `from`, only one of them changes the row. False means the row is gone or had another
// status; a database error comes back as a failure instead.
Result<bool> MoveDraftRow(platform::DbPool& db, int64_t row_id, const std::vector<int>& from, int to,
                          const platform::Fields& also) {
  platform::Fields fields = also;
  // status and update_time are added here, so `also` should not carry them.
  fields.emplace_back("status", int64_t{to});
  fields.emplace_back("update_time", int64_t{std::time(nullptr)});
  // The row id goes in first because its mark precedes the statuses in the condition.
  platform::Params where = {row_id};
  const std::string marks = StatusMarks(from, where);
  auto moved = db.Update("fa_productbox", fields, "id = ? AND status IN (" + marks + ")", where);
  if (!moved) return moved.failure();
  return moved->affected_rows == 1;
}

// `now` is written as both create_time and update_time. No status or step is set, so new rows
// start with the table's defaults.
Status AddPulledDrafts(platform::DbPool& db, int64_t shop_id, const std::vector<models::PulledDraft>& drafts,
                       int64_t now) {
  std::vector<platform::Fields> rows;
  rows.reserve(drafts.size());
  for (const auto& d : drafts)
    rows.push_back({{"shop_id", shop_id},
                    {"goods_id", d.goods_id},
                    {"goods_title", d.title},
                    {"main_imgurl", d.main_image},
                    {"variationliststr", d.variations},
                    {"category_id", d.category_id},
                    {"create_time", now},
                    {"update_time", now}});
  // The transaction keeps a failed insert from leaving part of the page behind.
  return db.Transaction([&](platform::DbSession& session) -> Status {
    auto inserted = session.InsertMany("fa_productbox", rows, 100);
    if (!inserted) return inserted.failure();
    return Status::Ok();
  });
}

// Separates a failed query (a failure) from a missing row (a success holding an empty optional);
// callers have to check both.
Result<std::optional<platform::Row>> FindDraftRow(platform::DbPool& db, int64_t row_id) {
  auto rows = db.Query("SELECT * FROM fa_productbox WHERE id = ?", {row_id});
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<platform::Row>();
  return std::optional<platform::Row>(std::move(rows->front()));
}

// `fields` is taken by value so that update_time can be added to it. The affected-row count is not
// looked at, so a row that no longer exists also answers Ok.
Status SetDraftRowFields(platform::DbPool& db, int64_t row_id, platform::Fields fields, int64_t now) {
  fields.emplace_back("update_time", now);
  auto updated = db.Update("fa_productbox", fields, "id = ?", {row_id});
  if (!updated) return updated.failure();
  return Status::Ok();
}

Result<std::vector<models::DraftGoods>> ListDraftGoods(platform::DbPool& db, const models::DraftListFilter& filter,
                                                       int64_t limit, int64_t offset) {
  // Limit and offset follow the filter's values, as their marks come last.
  Where where = ListWhere(filter);
  where.params.emplace_back(limit);
  where.params.emplace_back(offset);
  return Goods(db.Query(std::string("SELECT ") + kGoodsColumns + " FROM fa_productbox WHERE " + where.sql +
                            " ORDER BY id DESC LIMIT ? OFFSET ?",
                        where.params));
}

// Shares ListWhere with the list, so both see the same rows.
Result<int64_t> CountDraftGoods(platform::DbPool& db, const models::DraftListFilter& filter) {
  return CountWhere(db, "fa_productbox", ListWhere(filter));
}

Status DeleteDraftGoods(platform::DbPool& db, int64_t shop_id, const std::vector<int64_t>& ids) {
  // RowsOf reads an empty list as the whole shop, the opposite of DeleteProducts. A caller whose
  // selection came out empty must not call this, or every draft of the shop goes.
  const Where where = RowsOf(shop_id, ids);
  auto deleted = db.Exec("DELETE FROM fa_productbox WHERE " + where.sql, where.params);
  if (!deleted) return deleted.failure();
  return Status::Ok();
}

Result<std::vector<models::DraftGoods>> DraftRowsChosen(platform::DbPool& db, const models::DraftRowChoice& choice) {
  // The step bounds are inclusive and apply to listed ids too: with lowest 1 and highest 3, a
  // chosen row at step 4 is left out. With no ids, all the shop's rows within the bounds are
  // taken.
  Where where = RowsOf(choice.shop_id, choice.ids);
  where.params.emplace_back(int64_t{choice.lowest_step});
  where.params.emplace_back(int64_t{choice.highest_step});
  return Goods(db.Query(std::string("SELECT ") + kGoodsColumns + " FROM fa_productbox WHERE " + where.sql +
                            " AND step_status >= ? AND step_status <= ? ORDER BY id",
                        where.params));
}

}  // namespace quvix::store
