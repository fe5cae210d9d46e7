// SQL of the title templates.
#include "store/title_template_store.h"

namespace quvix::store {

namespace {

// Reads and writes the rows of fa_title_mb, turning them into TitleTemplate values and back. The
// page, single-row and in-use reads share this column list and one row mapper, so a column the
// mapper reads must also stand here. Values are bound to ? marks by position, so parameters are
// appended in the order their marks appear in the SQL. Adding and saving take the content columns
// from one helper and put status or times on top. A failed database call goes back to the caller
// as its own failure.
constexpr const char* kColumns =
    "id, mb_name, qianzhui_cn, houzhui_cn, qianzhui_en, houzhui_en, prompt, status, create_time, update_time";

// The qianzhui columns fill the prefixes and the houzhui columns the suffixes. TemplateFields
// writes the same pairs, so a change to one must be made in the other.
models::TitleTemplate TemplateOf(const platform::Row& r) {
  models::TitleTemplate t;
  t.id = r.Int("id");
  t.name = r.Text("mb_name");
  t.prompt.text = r.Text("prompt");
  t.prompt.prefix_cn = r.Text("qianzhui_cn");
  t.prompt.suffix_cn = r.Text("houzhui_cn");
  t.prompt.prefix_en = r.Text("qianzhui_en");
  t.prompt.suffix_en = r.Text("houzhui_en");
  t.status = r.Int("status");
  t.create_time = r.Int("create_time");
  t.update_time = r.Int("update_time");
  return t;
}

// No matching row is a success with an empty vector; only a failed query is a failure.
Result<std::vector<models::TitleTemplate>> Templates(platform::DbPool& db, const std::string& sql,
                                                     const platform::Params& params) {
  auto rows = db.Query(sql, params);
  if (!rows) return rows.failure();
  std::vector<models::TitleTemplate> templates;
  for (const auto& row : *rows) templates.push_back(TemplateOf(row));
  return templates;
}

// Adds the parameter only together with its clause, so text and values stay in step. A filter set
// to 0 still gives " WHERE status = ?" bound to 0; an unset one leaves every row in.
std::string FilterWhere(const models::TitleTemplateFilter& filter, platform::Params& params) {
  if (!filter.status) return "";
  params.emplace_back(*filter.status);
  return " WHERE status = ?";
}

// Leaves out id, status and times, so a save built from it cannot change the status.
platform::Fields TemplateFields(const models::TitleTemplate& t) {
  return {{"mb_name", t.name},
          {"qianzhui_cn", t.prompt.prefix_cn},
          {"houzhui_cn", t.prompt.suffix_cn},
          {"qianzhui_en", t.prompt.prefix_en},
          {"houzhui_en", t.prompt.suffix_en},
          {"prompt", t.prompt.text}};
}

}  // namespace

Result<std::vector<models::TitleTemplate>> TitleTemplatePage(platform::DbPool& db,
                                                             const models::TitleTemplateFilter& filter, int64_t limit,
                                                             int64_t offset) {
  platform::Params params;
  const std::string where = FilterWhere(filter, params);
  // Limit and offset follow the filter's value because their marks come last: limit 20 with offset
  // 40 gives the 41st to 60th newest rows.
  params.emplace_back(limit);
  params.emplace_back(offset);
  return Templates(
      db, std::string("SELECT ") + kColumns + " FROM fa_title_mb" + where + " ORDER BY id DESC LIMIT ? OFFSET ?",
      params);
}

Result<int64_t> CountTitleTemplates(platform::DbPool& db, const models::TitleTemplateFilter& filter) {
  platform::Params params;
  const std::string where = FilterWhere(filter, params);
  // Uses the same clause as the page, so the total fits the pages shown under that filter.
  auto rows = db.Query("SELECT COUNT(*) AS n FROM fa_title_mb" + where, params);
  if (!rows) return rows.failure();
  // COUNT without GROUP BY gives one row even for an empty table, so no row means an error, not
  // zero.
  if (rows->empty()) return Fail("计数失败");
  return rows->front().Int("n");
}

Result<std::optional<models::TitleTemplate>> FindTitleTemplate(platform::DbPool& db, int64_t id) {
  auto found = Templates(db, std::string("SELECT ") + kColumns + " FROM fa_title_mb WHERE id = ? LIMIT 1", {id});
  if (!found) return found.failure();
  // An unknown id is a success holding an empty optional, which callers can tell from a failed
  // query.
  if (found->empty()) return std::optional<models::TitleTemplate>();
  return std::optional<models::TitleTemplate>(std::move(found->front()));
}

Result<std::vector<models::TitleTemplate>> TitleTemplatesInUse(platform::DbPool& db) {
  return Templates(db, std::string("SELECT ") + kColumns + " FROM fa_title_mb WHERE status = 1 ORDER BY id DESC", {});
}

Status AddTitleTemplate(platform::DbPool& db, const models::TitleTemplate& tmpl, int64_t now) {
  platform::Fields fields = TemplateFields(tmpl);
  // lx and status start at 1 whatever tmpl.status holds; status 1 is what TitleTemplatesInUse
  // selects.
  fields.emplace_back("lx", int64_t{1});
  fields.emplace_back("status", int64_t{1});
  fields.emplace_back("create_time", now);
  auto inserted = db.Insert("fa_title_mb", fields);
  if (!inserted) return inserted.failure();
  return {};
}

Status SaveTitleTemplate(platform::DbPool& db, const models::TitleTemplate& tmpl, int64_t now) {
  platform::Fields fields = TemplateFields(tmpl);
  fields.emplace_back("update_time", now);
  auto updated = db.Update("fa_title_mb", fields, "id = ?", {tmpl.id});
  if (!updated) return updated.failure();
  return {};
}

Status SetTitleTemplateStatus(platform::DbPool& db, int64_t id, int64_t status, int64_t now) {
  auto updated = db.Update("fa_title_mb", {{"status", status}, {"update_time", now}}, "id = ?", {id});
  if (!updated) return updated.failure();
  return {};
}

Status DeleteTitleTemplates(platform::DbPool& db, const std::vector<int64_t>& ids) {
  // An empty "IN ()" is not valid standard SQL, so an empty list succeeds without asking the
  // database.
  if (ids.empty()) return {};
  platform::Params params;
  auto deleted = db.Exec("DELETE FROM fa_title_mb WHERE id IN (" + platform::IdMarks(ids, params) + ")", params);
  if (!deleted) return deleted.failure();
  return {};
}

}  // namespace quvix::store
