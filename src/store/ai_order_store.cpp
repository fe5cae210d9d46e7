// SQL of the AI orders and their job rows.
#include "store/ai_order_store.h"

#include "store/sql_parts.h"

namespace quvix::store {

namespace {

using models::AiOrderKind;

// Stores title and image orders in two tables through shared templates; each kind brings its own
// column list, row reader and insert fields, and this function picks the table. Orders go in as
// waiting, MoveAiOrder and FinishAiOrder change their status through Move only if it is still the
// expected one, and ResetToWaiting sends re-runnable ones back. Orders reach their job row through
// the guid. Table names and columns are fixed text, while values are bound, so parameters must be
// appended in the order of their ? marks.
const char* Table(AiOrderKind kind) { return kind == AiOrderKind::Title ? "fa_title_order" : "fa_image_ai_order"; }

// Adds its values to params in the order of the marks it writes, so a caller must append later
// values, such as LIMIT, after this call. "1 = 1" lets each condition start with AND, whether or
// not another one precedes it. OrderPage and CountAiOrders both use it, so a total counts the same
// rows the pages show.
std::string FilterWhere(const models::AiOrderFilter& filter, platform::Params& params) {
  std::string where = " WHERE 1 = 1";
  if (filter.status) {
    where += " AND status = ?";
    params.emplace_back(*filter.status);
  }
  if (filter.template_id) {
    where += " AND mb_id = ?";
    params.emplace_back(*filter.template_id);
  }
  return where;
}

// Inserts the orders one by one inside a transaction, so a failure part way returns an error
// instead of a partial list of ids. The ids line up with the input: ids[0] belongs to orders[0].
// An empty input gives an empty list.
template <typename Order>
Result<std::vector<int64_t>> InsertAll(platform::DbPool& db, const char* table, const std::vector<Order>& orders,
                                       platform::Fields (*fields)(const Order&), int64_t now) {
  std::vector<int64_t> ids;
  Status written = db.Transaction([&](platform::DbSession& session) -> Status {
    // Starts the list afresh, so that if the callback were run again, ids from an earlier run
    // would not remain in it.
    ids.clear();
    for (const Order& order : orders) {
      platform::Fields row = fields(order);
      row.emplace_back("create_time", now);
      // The starting status is set here for both kinds; a status already in the order struct is
      // not used.
      row.emplace_back("status", int64_t{models::kAiOrderWaiting});
      auto inserted = session.Insert(table, row);
      if (!inserted) return inserted.failure();
      ids.push_back(static_cast<int64_t>(inserted->insert_id));
    }
    return {};
  });
  if (!written) return written.failure();
  return ids;
}

// Here title_cn is the seller's source title. In the image table the column of the same name holds
// the saved picture, so the two field lists are not interchangeable.
platform::Fields TitleFields(const models::TitleOrder& o) {
  return {{"title_cn", o.source_title},
          {"channel_id", o.channel_id},
          {"ratio", o.ratio},
          {"xinghao", o.model_number},
          {"guid", o.guid},
          {"title_type", int64_t{o.title_type}},
          {"image_name", o.image_name}};
}

// The picture text goes into goods_title. title_cn is not written, as it receives the saved
// picture once FinishAiOrder is given one. title_type is the same fixed value for each image
// order.
platform::Fields ImageFields(const models::ImageOrder& o) {
  return {{"goods_title", o.picture_text},
          {"channel_id", o.channel_id},
          {"title_type", int64_t{3}},
          {"xinghao", o.model_number},
          {"guid", o.guid},
          {"ratio", o.ratio},
          {"image_name", o.image_name},
          {"width", int64_t{o.width}},
          {"height", int64_t{o.height}}};
}

// Must name each column that TitleOrderOf reads.
constexpr const char* kTitleColumns =
    "id, status, title_type, title_cn, channel_id, guid, ratio, image_name, xinghao, mb_id, title_cn_end, "
    "title_en_end, "
    "fail_reason, create_time, update_time";

// Fields are read by column name, so the order of the SELECT list does not matter here.
models::TitleOrder TitleOrderOf(const platform::Row& r) {
  models::TitleOrder o;
  o.id = r.Int("id");
  o.status = static_cast<int>(r.Int("status"));
  o.title_type = static_cast<int>(r.Int("title_type"));
  o.source_title = r.Text("title_cn");
  o.channel_id = r.Int("channel_id");
  o.guid = r.Text("guid");
  o.ratio = r.Double("ratio");
  o.image_name = r.Text("image_name");
  o.model_number = r.Text("xinghao");
  o.template_id = r.Int("mb_id");
  o.result_cn = r.Text("title_cn_end");
  o.result_en = r.Text("title_en_end");
  o.fail_reason = r.Text("fail_reason");
  o.create_time = r.Int("create_time");
  o.update_time = r.Int("update_time");
  return o;
}

// Must name each column that ImageOrderOf reads; task_id and query_num are selected for image
// orders only.
constexpr const char* kImageColumns =
    "id, status, goods_title, xinghao, image_name, channel_id, guid, ratio, width, height, title_cn, task_id, "
    "query_num, "
    "fail_reason, create_time, update_time";

models::ImageOrder ImageOrderOf(const platform::Row& r) {
  models::ImageOrder o;
  o.id = r.Int("id");
  o.status = static_cast<int>(r.Int("status"));
  o.picture_text = r.Text("goods_title");
  o.model_number = r.Text("xinghao");
  o.image_name = r.Text("image_name");
  o.channel_id = r.Int("channel_id");
  o.guid = r.Text("guid");
  o.ratio = r.Double("ratio");
  o.width = static_cast<int>(r.Int("width"));
  o.height = static_cast<int>(r.Int("height"));
  // For an image order, title_cn is the saved picture and not a title.
  o.saved_picture = r.Text("title_cn");
  o.task_id = r.Text("task_id");
  o.query_num = r.Int("query_num");
  o.fail_reason = r.Text("fail_reason");
  o.create_time = r.Int("create_time");
  o.update_time = r.Int("update_time");
  return o;
}

// The columns and the reader must belong to the same kind, as nothing here checks that they match.
// With a status filter, a limit of 20 and an offset of 40, the bound values are the status, 20 and
// 40, which gives the third page of 20.
template <typename Order>
Result<std::vector<Order>> OrderPage(platform::DbPool& db, AiOrderKind kind, const char* columns,
                                     Order (*of)(const platform::Row&), const models::AiOrderFilter& filter,
                                     int64_t limit, int64_t offset) {
  platform::Params params;
  const std::string where = FilterWhere(filter, params);
  params.emplace_back(limit);
  params.emplace_back(offset);
  auto rows = db.Query(
      std::string("SELECT ") + columns + " FROM " + Table(kind) + where + " ORDER BY id DESC LIMIT ? OFFSET ?", params);
  if (!rows) return rows.failure();
  std::vector<Order> orders;
  for (const auto& row : *rows) orders.push_back(of(row));
  return orders;
}

// A failed query is reported as ErrorKind::Transient, while a missing row is a success with an
// empty optional, so callers can tell a database problem from an order that is gone.
template <typename Order>
Result<std::optional<Order>> LoadOrder(platform::DbPool& db, AiOrderKind kind, const char* columns,
                                       Order (*of)(const platform::Row&), int64_t id) {
  auto rows = db.Query(std::string("SELECT ") + columns + " FROM " + Table(kind) + " WHERE id = ? LIMIT 1", {id});
  if (!rows) return Fail(ErrorKind::Transient, rows.error());
  if (rows->empty()) return std::optional<Order>();
  return std::optional<Order>(of(rows->front()));
}

// Compares and sets in one UPDATE: the row changes only if its status is still move.from. If two
// callers try the same move from one status to another, the first changes the row and the second
// matches nothing and gets false. False also covers a missing id, so it is not an error. Splitting
// this into a read and a write would let both callers win.
Result<bool> Move(platform::DbPool& db, AiOrderKind kind, int64_t id, const models::ProductMove& move,
                  platform::Fields fields, int64_t now) {
  // Status and update_time are added here for each move, so the fields passed in must not contain
  // them.
  fields.emplace_back("status", int64_t{move.to});
  fields.emplace_back("update_time", now);
  auto moved = db.Update(Table(kind), fields, "id = ? AND status = ?", {id, int64_t{move.from}});
  if (!moved) return Fail(ErrorKind::Transient, moved.error());
  return moved->affected_rows == 1;
}

}  // namespace

// Orders carry only the guid, so the prompt texts and the photo folder have to be stored here for
// a later LoadAiJob or DoneImagePicture to find them.
Status InsertAiJob(platform::DbPool& db, const models::AiJob& job, int64_t now) {
  const models::AiPrompt& p = job.prompt;
  auto inserted = db.Insert("fa_temp_order_mb", {{"guid", job.guid},
                                                 {"prompt", p.text},
                                                 {"prompt_native", p.negative},
                                                 {"qianzhui_cn", p.prefix_cn},
                                                 {"houzhui_cn", p.suffix_cn},
                                                 {"qianzhui_en", p.prefix_en},
                                                 {"houzhui_en", p.suffix_en},
                                                 {"localpath", job.photo_folder},
                                                 {"create_time", now}});
  if (!inserted) return inserted.failure();
  return {};
}

// If several rows share the guid, the lowest id wins, so repeated loads agree on the same
// settings.
Result<std::optional<models::AiJob>> LoadAiJob(platform::DbPool& db, const std::string& guid) {
  auto rows = db.Query(
      "SELECT guid, prompt, prompt_native, qianzhui_cn, houzhui_cn, qianzhui_en, houzhui_en, localpath "
      "FROM fa_temp_order_mb WHERE guid = ? ORDER BY id LIMIT 1",
      {guid});
  if (!rows) return Fail(ErrorKind::Transient, rows.error());
  if (rows->empty()) return std::optional<models::AiJob>();
  const platform::Row& r = rows->front();
  // The inner braces fill AiPrompt by position, with the negative prompt last, although the SELECT
  // names it second. Follow the struct's order when changing this, because swapped strings would
  // still compile.
  return std::optional<models::AiJob>(
      models::AiJob{r.Text("guid"),
                    {r.Text("prompt"), r.Text("qianzhui_cn"), r.Text("houzhui_cn"), r.Text("qianzhui_en"),
                     r.Text("houzhui_en"), r.Text("prompt_native")},
                    r.Text("localpath")});
}

Result<std::vector<int64_t>> InsertTitleOrders(platform::DbPool& db, const std::vector<models::TitleOrder>& orders,
                                               int64_t now) {
  return InsertAll<models::TitleOrder>(db, Table(AiOrderKind::Title), orders, TitleFields, now);
}

Result<std::vector<int64_t>> InsertImageOrders(platform::DbPool& db, const std::vector<models::ImageOrder>& orders,
                                               int64_t now) {
  return InsertAll<models::ImageOrder>(db, Table(AiOrderKind::Image), orders, ImageFields, now);
}

Result<std::optional<models::TitleOrder>> LoadTitleOrder(platform::DbPool& db, int64_t id) {
  return LoadOrder(db, AiOrderKind::Title, kTitleColumns, TitleOrderOf, id);
}

Result<std::optional<models::ImageOrder>> LoadImageOrder(platform::DbPool& db, int64_t id) {
  return LoadOrder(db, AiOrderKind::Image, kImageColumns, ImageOrderOf, id);
}

// Changes only the status and update_time; results of an earlier run stay in the row.
Result<bool> MoveAiOrder(platform::DbPool& db, AiOrderKind kind, int64_t id, const models::ProductMove& move,
                         int64_t now) {
  return Move(db, kind, id, move, {}, now);
}

// Writing the outcome and the status in one conditional update means that a caller who lost the
// move writes no results either. The result text and fail_reason are written each time, so an
// empty fail_reason clears the one from an earlier run. The optional values leave their columns
// alone when unset.
Result<bool> FinishAiOrder(platform::DbPool& db, AiOrderKind kind, int64_t id, const models::ProductMove& move,
                           const models::AiOrderOutcome& outcome, int64_t now) {
  platform::Fields fields{{"title_cn_end", outcome.result_cn}, {"fail_reason", outcome.fail_reason}};
  // Set this for image orders only: in the title table the same column holds the source title,
  // which would be overwritten.
  if (outcome.saved_picture) fields.emplace_back("title_cn", *outcome.saved_picture);
  if (outcome.task_id) fields.emplace_back("task_id", *outcome.task_id);
  if (outcome.query_num) fields.emplace_back("query_num", *outcome.query_num);
  return Move(db, kind, id, move, std::move(fields), now);
}

// A plain read that reserves nothing: the status may change right after it. A step that depends on
// the status should go through MoveAiOrder instead.
Result<std::optional<int64_t>> AiOrderStatusNow(platform::DbPool& db, AiOrderKind kind, int64_t id) {
  auto rows = db.Query(std::string("SELECT status FROM ") + Table(kind) + " WHERE id = ?", {id});
  if (!rows) return Fail(ErrorKind::Transient, rows.error());
  if (rows->empty()) return std::optional<int64_t>();
  return std::optional<int64_t>(rows->front().Int("status"));
}

// Chosen ids that are missing or not in a re-runnable status are silently left out, so the result
// can be shorter than the input.
Result<std::vector<RerunOrder>> RerunnableOrders(platform::DbPool& db, AiOrderKind kind,
                                                 const std::vector<int64_t>& ids) {
  // An empty list would produce "IN ()", which is not valid SQL in common servers, so it is
  // answered without a query.
  if (ids.empty()) return std::vector<RerunOrder>();
  platform::Params params;
  // The status values go into params before the ids, matching the order of the two IN lists in the
  // SQL.
  const std::string statuses = StatusMarks(models::AiOrderRerunnableStatuses(kind), params);
  auto rows = db.Query(std::string("SELECT id, title_type FROM ") + Table(kind) + " WHERE status IN (" + statuses +
                           ") AND id IN (" + platform::IdMarks(ids, params) + ") ORDER BY id",
                       params);
  if (!rows) return Fail(ErrorKind::Transient, rows.error());
  std::vector<RerunOrder> orders;
  for (const auto& row : *rows) orders.push_back({row.Int("id"), static_cast<int>(row.Int("title_type"))});
  return orders;
}

// Checks the status again in the UPDATE itself, so an order that moved on after RerunnableOrders
// listed it is left alone. Such skipped orders are not reported. Only the status and one timestamp
// change; old results and fail_reason stay until a later FinishAiOrder.
Status ResetToWaiting(platform::DbPool& db, AiOrderKind kind, const std::vector<int64_t>& ids, int64_t now) {
  if (ids.empty()) return {};
  // Parameters follow the SQL from left to right: for ids 7 and 9 they are waiting, now, 7, 9 and
  // then the re-runnable statuses. ResetToWaiting thus binds ids before statuses, the reverse of
  // RerunnableOrders, so the two calls below must keep this order.
  platform::Params params{int64_t{models::kAiOrderWaiting}, now};
  // A title order's create_time restarts with it; an image order keeps its own.
  const std::string stamp = kind == AiOrderKind::Title ? "create_time" : "update_time";
  const std::string chosen = platform::IdMarks(ids, params);
  const std::string statuses = StatusMarks(models::AiOrderRerunnableStatuses(kind), params);
  auto reset = db.Exec(std::string("UPDATE ") + Table(kind) + " SET status = ?, " + stamp + " = ? WHERE id IN (" +
                           chosen + ") AND status IN (" + statuses + ")",
                       params);
  if (!reset) return Fail(ErrorKind::Transient, reset.error());
  return {};
}

Result<std::vector<models::TitleOrder>> TitleOrderPage(platform::DbPool& db, const models::AiOrderFilter& filter,
                                                       int64_t limit, int64_t offset) {
  return OrderPage(db, AiOrderKind::Title, kTitleColumns, TitleOrderOf, filter, limit, offset);
}

Result<std::vector<models::ImageOrder>> ImageOrderPage(platform::DbPool& db, const models::AiOrderFilter& filter,
                                                       int64_t limit, int64_t offset) {
  return OrderPage(db, AiOrderKind::Image, kImageColumns, ImageOrderOf, filter, limit, offset);
}

// Takes the same filter as the page queries but no limit, so it gives the full total behind a
// page.
Result<int64_t> CountAiOrders(platform::DbPool& db, AiOrderKind kind, const models::AiOrderFilter& filter) {
  platform::Params params;
  const std::string where = FilterWhere(filter, params);
  auto rows = db.Query(std::string("SELECT COUNT(*) AS n FROM ") + Table(kind) + where, params);
  if (!rows) return rows.failure();
  // COUNT without GROUP BY returns one row even for an empty table, so no row at all is treated as
  // a failure and not as zero.
  if (rows->empty()) return Fail("计数失败");
  return rows->front().Int("n");
}

// A status that no order has does not appear in the map, so readers should take a missing key as
// zero.
Result<std::map<int64_t, int64_t>> CountTitleOrdersByStatus(platform::DbPool& db) {
  auto rows = db.Query("SELECT status, COUNT(*) AS n FROM fa_title_order GROUP BY status");
  if (!rows) return rows.failure();
  std::map<int64_t, int64_t> counts;
  for (const auto& row : *rows) counts[row.Int("status")] = row.Int("n");
  return counts;
}

// An empty list widens the export to the done orders, unlike DeleteAiOrders and ResetToWaiting,
// where it means do nothing. Chosen ids are exported whatever their status, so their result texts
// may still be empty.
Result<std::vector<models::AiOrderExportLine>> AiOrdersForExport(platform::DbPool& db, AiOrderKind kind,
                                                                 const std::vector<int64_t>& ids) {
  platform::Params params;
  std::string where;
  if (ids.empty()) {
    where = "status = ?";
    params.emplace_back(int64_t{models::kAiOrderDone});
  } else {
    where = "id IN (" + platform::IdMarks(ids, params) + ")";
  }
  auto rows = db.Query(std::string("SELECT id, xinghao, title_cn, title_cn_end, title_en_end FROM ") + Table(kind) +
                           " WHERE " + where + " ORDER BY id",
                       params);
  if (!rows) return rows.failure();
  std::vector<models::AiOrderExportLine> lines;
  for (const auto& r : *rows)
    lines.push_back(
        {r.Int("id"), r.Text("xinghao"), r.Text("title_cn"), r.Text("title_cn_end"), r.Text("title_en_end")});
  return lines;
}

// Deletes by id without looking at the status, so an order in progress goes too, and a later move
// on it returns false. Ids that no longer exist are ignored. The job rows stay, since other orders
// may share the same guid.
Status DeleteAiOrders(platform::DbPool& db, AiOrderKind kind, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  platform::Params params;
  auto deleted = db.Exec(
      std::string("DELETE FROM ") + Table(kind) + " WHERE id IN (" + platform::IdMarks(ids, params) + ")", params);
  if (!deleted) return deleted.failure();
  return {};
}

// Returns nothing if the order is missing, is not done, or has no job row, because the inner join
// needs both rows. The picture and folder come back as two separate values, and the caller
// combines them.
Result<std::optional<SavedPicture>> DoneImagePicture(platform::DbPool& db, int64_t id) {
  auto rows = db.Query(
      "SELECT o.title_cn, j.localpath FROM fa_image_ai_order o JOIN fa_temp_order_mb j ON j.guid = o.guid "
      "WHERE o.id = ? AND o.status = ? LIMIT 1",
      {id, int64_t{models::kAiOrderDone}});
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<SavedPicture>();
  return std::optional<SavedPicture>(SavedPicture{rows->front().Text("title_cn"), rows->front().Text("localpath")});
}

}  // namespace quvix::store
