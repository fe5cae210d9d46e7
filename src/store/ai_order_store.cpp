// SQL of the AI orders and their job rows.
#include "store/ai_order_store.h"

namespace quvix::store {

namespace {

using models::AiOrderKind;

const char* Table(AiOrderKind kind) { return kind == AiOrderKind::Title ? "fa_title_order" : "fa_image_ai_order"; }

// "?,?,?" for the statuses, appended to params.
std::string StatusMarks(const std::vector<int>& statuses, platform::Params& params) {
  std::string marks;
  for (int status : statuses) {
    marks += marks.empty() ? "?" : ",?";
    params.emplace_back(int64_t{status});
  }
  return marks;
}

std::string FilterWhere(const AiOrderFilter& filter, platform::Params& params) {
  std::string where = " WHERE 1 = 1";
  if (filter.status) {
    where += " AND status = ?";
    params.emplace_back(*filter.status);
  }
  if (filter.mb_id) {
    where += " AND mb_id = ?";
    params.emplace_back(*filter.mb_id);
  }
  return where;
}

template <typename Order>
Result<std::vector<int64_t>> InsertAll(platform::DbPool& db, const char* table, const std::vector<Order>& orders,
                                       platform::Fields (*fields)(const Order&), int64_t now) {
  std::vector<int64_t> ids;
  Status written = db.Transaction([&](platform::DbSession& session) -> Status {
    ids.clear();
    for (const Order& order : orders) {
      platform::Fields row = fields(order);
      row.emplace_back("create_time", now);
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

platform::Fields TitleFields(const TitleOrder& o) {
  return {{"title_cn", o.title_cn}, {"channel_id", o.channel_id}, {"ratio", o.ratio},           {"xinghao", o.xinghao},
          {"guid", o.guid},         {"title_type", int64_t{o.title_type}}, {"image_name", o.image_name}};
}

platform::Fields ImageFields(const ImageOrder& o) {
  return {{"goods_title", o.goods_title}, {"channel_id", o.channel_id}, {"title_type", int64_t{3}},
          {"xinghao", o.xinghao},         {"guid", o.guid},             {"ratio", o.ratio},
          {"image_name", o.image_name},   {"width", int64_t{o.width}},  {"height", int64_t{o.height}}};
}

}  // namespace

Status InsertAiJob(platform::DbPool& db, const AiJob& job, int64_t now) {
  auto inserted = db.Insert("fa_temp_order_mb", {{"guid", job.guid},
                                                 {"prompt", job.prompt},
                                                 {"prompt_native", job.prompt_native},
                                                 {"qianzhui_cn", job.qianzhui_cn},
                                                 {"houzhui_cn", job.houzhui_cn},
                                                 {"qianzhui_en", job.qianzhui_en},
                                                 {"houzhui_en", job.houzhui_en},
                                                 {"localpath", job.localpath},
                                                 {"create_time", now}});
  if (!inserted) return inserted.failure();
  return {};
}

Result<std::optional<AiJob>> LoadAiJob(platform::DbPool& db, const std::string& guid) {
  auto rows = db.Query(
      "SELECT guid, prompt, prompt_native, qianzhui_cn, houzhui_cn, qianzhui_en, houzhui_en, localpath "
      "FROM fa_temp_order_mb WHERE guid = ? ORDER BY id LIMIT 1",
      {guid});
  if (!rows) return Fail(ErrorKind::Transient, rows.error());
  if (rows->empty()) return std::optional<AiJob>();
  const platform::Row& r = rows->front();
  return std::optional<AiJob>(AiJob{r.Text("guid"), r.Text("prompt"), r.Text("prompt_native"), r.Text("qianzhui_cn"),
                                    r.Text("houzhui_cn"), r.Text("qianzhui_en"), r.Text("houzhui_en"), r.Text("localpath")});
}

Result<std::vector<int64_t>> InsertTitleOrders(platform::DbPool& db, const std::vector<TitleOrder>& orders, int64_t now) {
  return InsertAll<TitleOrder>(db, Table(AiOrderKind::Title), orders, TitleFields, now);
}

Result<std::vector<int64_t>> InsertImageOrders(platform::DbPool& db, const std::vector<ImageOrder>& orders, int64_t now) {
  return InsertAll<ImageOrder>(db, Table(AiOrderKind::Image), orders, ImageFields, now);
}

Result<std::optional<TitleOrder>> LoadTitleOrder(platform::DbPool& db, int64_t id) {
  auto rows = db.Query(
      "SELECT id, status, title_type, title_cn, channel_id, guid, ratio, image_name, xinghao FROM fa_title_order "
      "WHERE id = ? LIMIT 1",
      {id});
  if (!rows) return Fail(ErrorKind::Transient, rows.error());
  if (rows->empty()) return std::optional<TitleOrder>();
  const platform::Row& r = rows->front();
  return std::optional<TitleOrder>(TitleOrder{r.Int("id"), static_cast<int>(r.Int("status")),
                                              static_cast<int>(r.Int("title_type")), r.Text("title_cn"), r.Int("channel_id"),
                                              r.Text("guid"), r.Double("ratio"), r.Text("image_name"), r.Text("xinghao")});
}

Result<std::optional<ImageOrder>> LoadImageOrder(platform::DbPool& db, int64_t id) {
  auto rows = db.Query(
      "SELECT id, status, goods_title, xinghao, image_name, channel_id, guid, ratio, width, height FROM fa_image_ai_order "
      "WHERE id = ? LIMIT 1",
      {id});
  if (!rows) return Fail(ErrorKind::Transient, rows.error());
  if (rows->empty()) return std::optional<ImageOrder>();
  const platform::Row& r = rows->front();
  return std::optional<ImageOrder>(ImageOrder{r.Int("id"), static_cast<int>(r.Int("status")), r.Text("goods_title"),
                                              r.Text("xinghao"), r.Text("image_name"), r.Int("channel_id"), r.Text("guid"),
                                              r.Double("ratio"), static_cast<int>(r.Int("width")),
                                              static_cast<int>(r.Int("height"))});
}

Result<bool> MoveAiOrder(platform::DbPool& db, AiOrderKind kind, int64_t id, const models::ProductMove& move, int64_t now,
                         const platform::Fields& also) {
  platform::Fields fields = also;
  fields.emplace_back("status", int64_t{move.to});
  fields.emplace_back("update_time", now);
  auto moved = db.Update(Table(kind), fields, "id = ? AND status = ?", {id, int64_t{move.from}});
  if (!moved) return Fail(ErrorKind::Transient, moved.error());
  return moved->affected_rows == 1;
}

Result<std::optional<int64_t>> AiOrderStatusNow(platform::DbPool& db, AiOrderKind kind, int64_t id) {
  auto rows = db.Query(std::string("SELECT status FROM ") + Table(kind) + " WHERE id = ?", {id});
  if (!rows) return Fail(ErrorKind::Transient, rows.error());
  if (rows->empty()) return std::optional<int64_t>();
  return std::optional<int64_t>(rows->front().Int("status"));
}

Result<std::vector<RerunOrder>> RerunnableOrders(platform::DbPool& db, AiOrderKind kind, const std::vector<int64_t>& ids) {
  if (ids.empty()) return std::vector<RerunOrder>();
  platform::Params params;
  const std::string statuses = StatusMarks(models::AiOrderRerunnableStatuses(kind), params);
  auto rows = db.Query(std::string("SELECT id, title_type FROM ") + Table(kind) + " WHERE status IN (" + statuses +
                           ") AND id IN (" + platform::IdMarks(ids, params) + ") ORDER BY id",
                       params);
  if (!rows) return Fail(ErrorKind::Transient, rows.error());
  std::vector<RerunOrder> orders;
  for (const auto& row : *rows) orders.push_back({row.Int("id"), static_cast<int>(row.Int("title_type"))});
  return orders;
}

Status ResetToWaiting(platform::DbPool& db, AiOrderKind kind, const std::vector<int64_t>& ids, int64_t now) {
  if (ids.empty()) return {};
  platform::Params params{int64_t{models::kAiOrderWaiting}, now};
  // A title order's create_time restarts with it; an image order keeps its own.
  const std::string stamp = kind == AiOrderKind::Title ? "create_time" : "update_time";
  const std::string chosen = platform::IdMarks(ids, params);
  const std::string statuses = StatusMarks(models::AiOrderRerunnableStatuses(kind), params);
  auto reset = db.Exec(std::string("UPDATE ") + Table(kind) + " SET status = ?, " + stamp + " = ? WHERE id IN (" + chosen +
                           ") AND status IN (" + statuses + ")",
                       params);
  if (!reset) return Fail(ErrorKind::Transient, reset.error());
  return {};
}

Result<platform::Rows> AiOrderPage(platform::DbPool& db, AiOrderKind kind, const AiOrderFilter& filter, int64_t limit,
                                   int64_t offset) {
  platform::Params params;
  const std::string where = FilterWhere(filter, params);
  params.emplace_back(limit);
  params.emplace_back(offset);
  return db.Query(std::string("SELECT * FROM ") + Table(kind) + where + " ORDER BY id DESC LIMIT ? OFFSET ?", params);
}

Result<int64_t> CountAiOrders(platform::DbPool& db, AiOrderKind kind, const AiOrderFilter& filter) {
  platform::Params params;
  const std::string where = FilterWhere(filter, params);
  auto rows = db.Query(std::string("SELECT COUNT(*) AS n FROM ") + Table(kind) + where, params);
  if (!rows) return rows.failure();
  if (rows->empty()) return Fail("计数失败");
  return rows->front().Int("n");
}

Result<std::map<int64_t, int64_t>> CountTitleOrdersByStatus(platform::DbPool& db) {
  auto rows = db.Query("SELECT status, COUNT(*) AS n FROM fa_title_order GROUP BY status");
  if (!rows) return rows.failure();
  std::map<int64_t, int64_t> counts;
  for (const auto& row : *rows) counts[row.Int("status")] = row.Int("n");
  return counts;
}

Result<platform::Rows> AiOrdersForExport(platform::DbPool& db, AiOrderKind kind, const std::vector<int64_t>& ids) {
  platform::Params params;
  std::string where;
  if (ids.empty()) {
    where = "status = ?";
    params.emplace_back(int64_t{models::kAiOrderDone});
  } else {
    where = "id IN (" + platform::IdMarks(ids, params) + ")";
  }
  return db.Query(std::string("SELECT id, xinghao, title_cn, title_cn_end, title_en_end FROM ") + Table(kind) + " WHERE " +
                      where + " ORDER BY id",
                  params);
}

Status DeleteAiOrders(platform::DbPool& db, AiOrderKind kind, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  platform::Params params;
  auto deleted = db.Exec(std::string("DELETE FROM ") + Table(kind) + " WHERE id IN (" + platform::IdMarks(ids, params) + ")",
                         params);
  if (!deleted) return deleted.failure();
  return {};
}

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
