// A local-upload batch as a whole: the intake's all-or-nothing write and the failed list's rows.
#include "store/batch_store.h"

#include <algorithm>
#include <map>
#include <optional>

#include "store/sql_parts.h"

namespace quvix::store {

namespace {

using platform::DbSession;

// The row has no id of its own: WriteRun fills group.id after the insert, and the product and
// photo rows then point to it. lunbo_num is the group's photo count here, while ProductFields
// writes 0 under the same column name.
platform::Fields GroupFields(const models::NewBatch& batch, const models::NewBatchGroup& group) {
  return {{"shop_id", batch.shop_id},
          {"quote_id", batch.quote_id},
          {"paixu_num", int64_t{group.paixu_num}},
          {"xinghaostr", group.model},
          {"lunbo_num", static_cast<int64_t>(group.photos.size())},
          {"valid", int64_t{1}},
          {"create_time", batch.created}};
}

// Reads group.id, so it may be called only once NumberGroups or ReadGroupIds has set it; before
// that, group_id would be the 0 that WriteNewBatch puts there.
platform::Fields ProductFields(const models::NewBatch& batch, const models::NewBatchGroup& group) {
  return {{"shop_id", batch.shop_id},
          {"quote_id", batch.quote_id},
          {"group_id", group.id},
          {"goods_title", group.goods_title},
          {"lunbo_num", int64_t{0}},
          {"single_shunxu", batch.size_order},
          {"lunbo_shunxu", group.carousel},
          {"newxinghao", group.model},
          {"newxinghaonick", group.nick},
          {"tasktext", group.tasktext},
          {"paixu_num", int64_t{group.paixu_num}},
          {"status", int64_t{batch.product_status}},
          {"english_title", group.english_title},
          {"create_time", batch.created}};
}

// index counts from 0 but paixu from 1, so the first photo is stored as 1. ReadPhotoIds turns
// paixu back into an index by taking 1 off, so the two must change together. group.id must already
// be set.
platform::Fields PhotoFields(const models::NewBatch& batch, const models::NewBatchGroup& group, size_t index) {
  const models::NewBatchPhoto& photo = group.photos[index];
  return {{"localpath", photo.source_name},
          {"parent_path", batch.folder},
          {"shop_id", batch.shop_id},
          {"quote_id", batch.quote_id},
          {"group_id", group.id},
          {"status", int64_t{models::kImageWaiting}},
          {"paixu", static_cast<int64_t>(index + 1)},
          {"oldname", photo.oldname},
          {"xinghaostr", group.model},
          {"valid", int64_t{1}},
          {"create_time", batch.created}};
}

// A multi-row insert numbers its rows in turn from its first id, `step` apart, unless the server
// interleaves concurrent inserts' ids (InnoDB's lock mode 2): then nothing, and the ids are read.
Result<std::optional<int64_t>> IdStep(DbSession& db) {
  // Asked on the session that does the inserts, since both settings can differ between connections
  // or servers.
  auto rows = db.Query("SELECT @@innodb_autoinc_lock_mode AS mode, @@auto_increment_increment AS step");
  if (!rows) return rows.failure();
  // An empty optional is a successful answer meaning "read the ids back"; only a failed query is a
  // failure. Mode 1 with step 2 gives 2, mode 2 gives nothing whatever the step. The floor of 1
  // keeps a zero step from giving every row the same id.
  if (rows->empty() || rows->front().Int("mode") > 1) return std::optional<int64_t>();
  return std::optional<int64_t>(std::max<int64_t>(1, rows->front().Int("step")));
}

// Where the server may interleave ids, the new rows' ids are read back by what tells them apart:
// a group by its model (unique within a batch), a photo by its group (new to this transaction)
// and its place in it.
Status ReadGroupIds(DbSession& db, const models::NewBatch& batch, int64_t first_id,
                    std::span<models::NewBatchGroup> run) {
  // Earlier runs of the batch share shop, quote and create_time, so the lower bound on id is what
  // keeps their groups out of this run's answer.
  auto rows = db.Query(
      "SELECT id, xinghaostr FROM fa_imagegroup WHERE id >= ? AND shop_id = ? AND quote_id = ? AND create_time = ?",
      {first_id, batch.shop_id, batch.quote_id, batch.created});
  if (!rows) return rows.failure();
  std::map<std::string, int64_t, std::less<>> by_model;
  // A model met twice cannot tell its two rows apart, so the write fails instead of tying photos
  // to the wrong group.
  for (const auto& row : *rows)
    if (!by_model.emplace(row.Text("xinghaostr"), row.Int("id")).second)
      return Fail("图片组编号重复: " + row.Text("xinghaostr"));
  // Every group of the run must find its row, because its products and photos are written with
  // this id next.
  for (models::NewBatchGroup& group : run) {
    auto found = by_model.find(group.model);
    if (found == by_model.end()) return Fail("图片组编号未找到: " + group.model);
    group.id = found->second;
  }
  return {};
}

Status ReadPhotoIds(DbSession& db, int64_t first_id, std::span<models::NewBatchGroup> run) {
  // The pointers reach into run, so the ids found below land in the caller's batch. The map is
  // ordered by id, which makes its first and last keys the bounds for BETWEEN; run must therefore
  // hold at least one group.
  std::map<int64_t, models::NewBatchGroup*> by_group;
  for (models::NewBatchGroup& group : run) by_group[group.id] = &group;
  auto rows = db.Query("SELECT id, group_id, paixu FROM fa_imagetask WHERE id >= ? AND group_id BETWEEN ? AND ?",
                       {first_id, by_group.begin()->first, by_group.rbegin()->first});
  if (!rows) return rows.failure();
  for (const auto& row : *rows) {
    // Interleaved ids can leave other writers' groups between the bounds, so rows of an unknown
    // group are skipped. The end() test has to come first, as the size test follows the iterator.
    // With two photos in a group, paixu 1 fills photos[0] and paixu 3 is passed over.
    auto group = by_group.find(row.Int("group_id"));
    const int64_t paixu = row.Int("paixu");
    if (group == by_group.end() || paixu < 1 || static_cast<size_t>(paixu) > group->second->photos.size()) continue;
    group->second->photos[static_cast<size_t>(paixu - 1)].id = row.Int("id");
  }
  // An id still at 0 means no row came back for that photo. This works because WriteNewBatch
  // clears all ids before the first run.
  for (const models::NewBatchGroup& group : run)
    for (const models::NewBatchPhoto& photo : group.photos)
      if (photo.id == 0) return Fail("图片任务编号未找到: " + group.model + "/" + photo.source_name);
  return {};
}

// Counted on from the insert's first id, in the order the rows were given.
void NumberGroups(std::span<models::NewBatchGroup> run, int64_t first_id, int64_t step) {
  // With first_id 100 and step 2, three groups get 100, 102 and 104.
  for (models::NewBatchGroup& group : run) {
    group.id = first_id;
    first_id += step;
  }
}

// The count runs on across group borders: groups of two and one photos, from 50 with step 1, get
// 50, 51 and then 52. The nesting must match the loop in WriteRun that builds the photo rows, or
// ids would go to the wrong photos.
void NumberPhotos(std::span<models::NewBatchGroup> run, int64_t first_id, int64_t step) {
  for (models::NewBatchGroup& group : run)
    for (models::NewBatchPhoto& photo : group.photos) {
      photo.id = first_id;
      first_id += step;
    }
}

// One run: its groups, then their products and photos, a statement each. `step`: see IdStep.
Status WriteRun(DbSession& db, const models::NewBatch& batch, std::span<models::NewBatchGroup> run,
                std::optional<int64_t> step) {
  std::vector<platform::Fields> rows;
  for (const auto& group : run) rows.push_back(GroupFields(batch, group));
  // The batch size is the whole run, so that one insert_id is the starting point for all its rows.
  auto groups = db.InsertMany("fa_imagegroup", rows, rows.size());
  if (!groups) return groups.failure();
  const auto first_group = static_cast<int64_t>(groups->insert_id);
  // Settled before any product or photo row is built, since both carry the group id.
  if (step) NumberGroups(run, first_group, *step);
  else if (Status s = ReadGroupIds(db, batch, first_group, run); !s) return s;

  rows.clear();
  for (const auto& group : run) rows.push_back(ProductFields(batch, group));
  // Product ids are not kept; nothing written later in the run refers to them.
  if (auto products = db.InsertMany("fa_producttask", rows, rows.size()); !products) return products.failure();

  rows.clear();
  for (const auto& group : run)
    for (size_t i = 0; i < group.photos.size(); ++i) rows.push_back(PhotoFields(batch, group, i));
  auto photos = db.InsertMany("fa_imagetask", rows, rows.size());
  if (!photos) return photos.failure();
  const auto first_photo = static_cast<int64_t>(photos->insert_id);
  if (step) {
    NumberPhotos(run, first_photo, *step);
    return {};
  }
  return ReadPhotoIds(db, first_photo, run);
}

// The marks are positional, so params must already hold the values of every mark that stands
// earlier in the statement.
std::string StatusIn(const std::vector<int>& states, platform::Params& params) {
  return "status IN (" + StatusMarks(states, params) + ")";
}

// Each condition adds its SQL and its value together, which keeps marks and parameters in step. On
// position 1, state 3 asks for status 2; on position 2, state 3 asks for status 12. State 0 on
// either takes all of that tab's unpublished statuses, and any other position takes both sets.
Where FailedListWhere(const models::FailedListFilter& filter) {
  Where where{"shop_id = ?", {filter.shop_id}};
  const auto exact = [&](int64_t status) {
    where.sql += " AND status = ?";
    where.params.emplace_back(status);
  };
  // The page filters by status + 1 (draft tab: status − 9).
  if (filter.position == 1 && filter.state > 0) exact(filter.state - 1);
  else if (filter.position == 2 && filter.state > 0) exact(filter.state + 9);
  else if (filter.position == 1 || filter.position == 2)
    where.sql += " AND " + StatusIn(models::UnpublishedStatuses(filter.position == 2), where.params);
  else {
    std::vector<int> both = models::UnpublishedStatuses(false);
    for (int status : models::UnpublishedStatuses(true)) both.push_back(status);
    where.sql += " AND " + StatusIn(both, where.params);
  }
  // An empty quote_id means no narrowing by batch.
  if (!filter.quote_id.empty()) {
    where.sql += " AND quote_id = ?";
    where.params.emplace_back(filter.quote_id);
  }
  return where;
}

// Takes the query's Result whole, so callers can wrap db.Query directly and a failed query passes
// through as their own failure.
Result<std::vector<models::Product>> Products(const Result<platform::Rows>& rows) {
  if (!rows) return rows.failure();
  std::vector<models::Product> products;
  products.reserve(rows->size());
  for (const auto& row : *rows) products.push_back(models::ProductFromRow(row));
  return products;
}

// Runs each statement over the same parameters; answers the last failure.
Status EachOf(platform::DbPool& db, std::initializer_list<std::string> statements, const platform::Params& params) {
  // A failure does not stop the loop, and the statements share no transaction: what the others
  // deleted stays deleted. Success is answered only when all of them succeeded.
  Status last;
  for (const std::string& sql : statements)
    if (auto done = db.Exec(sql, params); !done) last = done.failure();
  return last;
}

}  // namespace

// Writes the new ids into batch itself. Any failure returned from the lambda ends the write at
// that run; ids already set in batch then count for nothing.
Status WriteNewBatch(platform::DbPool& db, models::NewBatch& batch, size_t photos_per_run, BatchIds ids) {
  return db.Transaction([&](DbSession& session) -> Status {
    // Stays empty unless the caller chose Asked, and an empty step makes every run read its ids
    // back.
    std::optional<int64_t> step;
    if (ids == BatchIds::Asked) {
      auto asked = IdStep(session);
      if (!asked) return asked.failure();
      step = *asked;
    }
    for (auto& group : batch.groups) {
      group.id = 0;
      for (auto& photo : group.photos) photo.id = 0;
    }
    for (std::span<const models::NewBatchGroup> run : models::PhotoRuns(batch.groups, photos_per_run)) {
      // PhotoRuns hands out read-only spans, but the ids must be written, so the run's place in
      // batch.groups is worked out from its address: a run starting at groups[3] gives 3. The
      // vector must not be resized while the loop runs.
      const auto first = static_cast<size_t>(run.data() - batch.groups.data());
      if (Status s = WriteRun(session, batch, std::span(batch.groups).subspan(first, run.size()), step); !s) return s;
    }
    return {};
  });
}

Status DeleteBatchGroups(platform::DbPool& db, const std::vector<int64_t>& group_ids) {
  // An empty list would make "IN ()", which MySQL rejects, so it counts as done.
  if (group_ids.empty()) return {};
  platform::Params params;
  const std::string marks = platform::IdMarks(group_ids, params);
  // The three statements hold the same marks, so one parameter list serves each of them.
  return EachOf(db,
                {"DELETE FROM fa_imagetask WHERE group_id IN (" + marks + ")",
                 "DELETE FROM fa_producttask WHERE group_id IN (" + marks + ")",
                 "DELETE FROM fa_imagegroup WHERE id IN (" + marks + ")"},
                params);
}

// Goes by shop alone, so published products' rows are removed too.
Status ClearShopBatches(platform::DbPool& db, int64_t shop_id) {
  return EachOf(db,
                {"DELETE FROM fa_imagegroup WHERE shop_id = ?", "DELETE FROM fa_imagetask WHERE shop_id = ?",
                 "DELETE FROM fa_producttask WHERE shop_id = ?"},
                {shop_id});
}

Result<std::vector<models::Product>> ListFailedProducts(platform::DbPool& db, const models::FailedListFilter& filter,
                                                        int64_t limit, int64_t offset) {
  // Limit and offset are added last because their marks close the statement.
  Where where = FailedListWhere(filter);
  where.params.emplace_back(limit);
  where.params.emplace_back(offset);
  return Products(
      db.Query("SELECT id, shop_id, quote_id, group_id, newxinghao, status, create_time, update_time, fail_reason "
               "FROM fa_producttask WHERE " +
                   where.sql + " ORDER BY id DESC LIMIT ? OFFSET ?",
               where.params));
}

// Shares its condition with ListFailedProducts, so the total agrees with the pages.
Result<int64_t> CountFailedProducts(platform::DbPool& db, const models::FailedListFilter& filter) {
  return CountWhere(db, "fa_producttask", FailedListWhere(filter));
}

Result<std::vector<models::Product>> ProductsForExport(platform::DbPool& db, int64_t shop_id,
                                                       const std::vector<int64_t>& ids) {
  platform::Params params;
  std::string where;
  // Without ids, the shop's unpublished products outside the draft tab are exported; with ids, the
  // ids alone choose the rows.
  if (ids.empty()) {
    // The shop goes in before StatusIn adds its values, matching the order of the marks.
    params.emplace_back(shop_id);
    where = "shop_id = ? AND " + StatusIn(models::UnpublishedStatuses(false), params);
  } else {
    where = "id IN (" + platform::IdMarks(ids, params) + ")";
  }
  return Products(db.Query(
      "SELECT id, newxinghao, goods_title, english_title, create_time, fail_reason FROM fa_producttask WHERE " + where +
          " ORDER BY id ASC",
      params));
}

// Removes product rows only; their groups and photos stay, unlike in DeleteBatchGroups.
Status DeleteProducts(platform::DbPool& db, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  platform::Params params;
  auto deleted = db.Exec("DELETE FROM fa_producttask WHERE id IN (" + platform::IdMarks(ids, params) + ")", params);
  if (!deleted) return deleted.failure();
  return {};
}

}  // namespace quvix::store
