// fa_template_replace, fa_image_system_mb and fa_size_mb.
#include "store/template_store.h"

namespace quvix::store {

namespace {

// Reads and writes three tables of templates: text and image replacements, fixed images, and the
// per-shop draft templates. Replacement reads share one filter builder, so a page, its total and
// the unpaged choices select the same rows. Results pass through two small helpers, one reducing a
// write to success or failure and the other taking the number out of a count query. Lists are
// inserted in one transaction, so they are stored whole or not at all. A write that matches no row
// still counts as success.
Status Done(const Result<platform::ExecResult>& written) {
  if (!written) return written.failure();
  return {};
}

// The query must name its count n. A result without rows counts as 0, while a database failure
// stays a failure and is never turned into a number.
Result<int64_t> Count(const Result<platform::Rows>& rows) {
  if (!rows) return rows.failure();
  return rows->empty() ? int64_t{0} : rows->front().Int("n");
}

// "FROM … WHERE …" of a template filter, its values appended to params.
std::string TemplateWhere(const models::TemplateFilter& filter, platform::Params& params) {
  // Text and params grow together, because the question marks are bound by position. With a status
  // and a quote_id but no imagelx, the clause ends in "AND status = ? AND quote_id = ?" and the
  // params are shop_id, mblx, status, quote_id.
  std::string from = "FROM fa_template_replace WHERE shop_id = ? AND mblx = ?";
  params.emplace_back(filter.shop_id);
  params.emplace_back(filter.mblx);
  // The test is whether a value was given, not what it is: a status of 0 still narrows the result,
  // while an absent one leaves the column unrestricted. The two filters below work the same way.
  if (filter.status) {
    from += " AND status = ?";
    params.emplace_back(*filter.status);
  }
  if (filter.imagelx) {
    from += " AND imagelx = ?";
    params.emplace_back(*filter.imagelx);
  }
  if (filter.quote_id) {
    from += " AND quote_id = ?";
    params.emplace_back(*filter.quote_id);
  }
  return from;
}

// The single and the bulk insert both use this list, so a column added here reaches both.
platform::Fields TemplateFields(const models::NewTemplate& t) {
  return {{"shop_id", t.shop_id},
          {"mblx", t.mblx},
          {"imagelx", t.imagelx},
          {"template_name", t.template_name},
          {"template_content", t.template_content},
          {"replaced_content", t.replaced_content},
          {"status", t.status},
          {"num", t.num},
          {"quote_id", t.quote_id},
          {"create_time", t.create_time}};
}

// Used for inserts only. EditFixedImage has its own shorter list, so a new column that should be
// editable must be added there as well.
platform::Fields FixedImageFields(const models::FixedImage& image) {
  return {{"shop_id", image.shop_id},        {"mblx", image.mblx},
          {"localpath", image.localpath},    {"bz", image.bz},
          {"length", image.length},          {"width", image.width},
          {"image_url", image.image_url},    {"status", image.status},
          {"update_time", image.update_time}};
}

// A template id the ERP sends as text; one that is not a number is 0.
int64_t TemplateNumber(const std::string& id) {
  // stoll reads the leading digits and ignores what follows, so "4021" gives 4021 and "12ab" gives
  // 12. Text that does not start with a number, or a number too large for the type, throws and
  // ends as 0 instead of stopping the import.
  try {
    return std::stoll(id);
  } catch (...) {
    return 0;
  }
}

}  // namespace

Result<platform::Rows> TemplatePage(platform::DbPool& db, const models::TemplateFilter& filter, bool oldest_first,
                                    int64_t limit, int64_t offset) {
  platform::Params params;
  const std::string from = TemplateWhere(filter, params);
  // Limit and offset are appended after the filter's values because their question marks come last
  // in the statement.
  params.emplace_back(limit);
  params.emplace_back(offset);
  return db.Query("SELECT * " + from + (oldest_first ? " ORDER BY id ASC" : " ORDER BY id DESC") + " LIMIT ? OFFSET ?",
                  params);
}

Result<int64_t> CountTemplates(platform::DbPool& db, const models::TemplateFilter& filter) {
  platform::Params params;
  // Built from the same filter as TemplatePage, so the total fits the pages as long as both are
  // given the same filter.
  const std::string from = TemplateWhere(filter, params);
  return Count(db.Query("SELECT COUNT(*) AS n " + from, params));
}

Result<platform::Rows> TemplateChoices(platform::DbPool& db, const models::TemplateFilter& filter) {
  platform::Params params;
  // The same rows as TemplatePage, newest first, but without a limit.
  const std::string from = TemplateWhere(filter, params);
  return db.Query("SELECT * " + from + " ORDER BY id DESC", params);
}

Result<std::vector<models::TemplatePair>> TemplatePairs(platform::DbPool& db, const models::TemplateFilter& filter) {
  platform::Params params;
  const std::string from = TemplateWhere(filter, params);
  // Ascending id gives the pairs a stable order, oldest first, which matters to a caller that
  // applies them one after another.
  auto rows = db.Query("SELECT template_content, replaced_content, imagelx " + from + " ORDER BY id", params);
  if (!rows) return rows.failure();
  std::vector<models::TemplatePair> pairs;
  for (const auto& row : *rows)
    pairs.push_back({row.Text("template_content"), row.Text("replaced_content"), static_cast<int>(row.Int("imagelx"))});
  return pairs;
}

Result<bool> HasTemplateWithContent(platform::DbPool& db, int64_t shop_id, int64_t mblx, const std::string& content,
                                    std::optional<int64_t> imagelx) {
  std::string sql =
      "SELECT COUNT(*) AS n FROM fa_template_replace WHERE shop_id = ? AND mblx = ? AND template_content = ?";
  platform::Params params{shop_id, mblx, content};
  // Without an imagelx, a template of any imagelx with this content counts as a match. The value
  // is appended last, to match the condition just added to the text.
  if (imagelx) {
    sql += " AND imagelx = ?";
    params.emplace_back(*imagelx);
  }
  auto count = Count(db.Query(sql, params));
  if (!count) return count.failure();
  return *count > 0;
}

Status AddTemplate(platform::DbPool& db, const models::NewTemplate& added) {
  return Done(db.Insert("fa_template_replace", TemplateFields(added)));
}

Status AddTemplates(platform::DbPool& db, const std::vector<models::NewTemplate>& added) {
  // The first failed insert returns its error from the body, and the templates inserted before it
  // are rolled back. An empty list succeeds without inserting.
  return db.Transaction([&](platform::DbSession& session) -> Status {
    for (const auto& t : added)
      if (auto inserted = session.Insert("fa_template_replace", TemplateFields(t)); !inserted)
        return inserted.failure();
    return {};
  });
}

Status SetTemplateStatus(platform::DbPool& db, int64_t id, int64_t status) {
  return Done(db.Update("fa_template_replace", {{"status", status}}, "id = ?", {id}));
}

Status EditTemplate(platform::DbPool& db, int64_t id, const models::TemplateEdit& edit) {
  // Only the parts present in the edit are written, and the others keep their stored value. A part
  // that is present but empty does overwrite the stored text.
  platform::Fields fields;
  if (edit.template_name) fields.emplace_back("template_name", *edit.template_name);
  if (edit.template_content) fields.emplace_back("template_content", *edit.template_content);
  if (edit.replaced_content) fields.emplace_back("replaced_content", *edit.replaced_content);
  // An UPDATE needs at least one column to set, so an edit without changes succeeds without
  // reaching the database.
  if (fields.empty()) return {};
  return Done(db.Update("fa_template_replace", fields, "id = ?", {id}));
}

Status DeleteTemplate(platform::DbPool& db, int64_t id) {
  return Done(db.Exec("DELETE FROM fa_template_replace WHERE id = ?", {id}));
}

Status DeleteShopTemplates(platform::DbPool& db, int64_t shop_id, const std::vector<int64_t>& ids) {
  // An empty IN list is not valid SQL, and with no ids there is nothing to delete.
  if (ids.empty()) return {};
  // The shop id goes in before IdMarks appends the ids, following the order of the question marks.
  // For shop 7 and ids 3 and 9 the params are 7, 3, 9.
  platform::Params params{shop_id};
  const std::string marks = platform::IdMarks(ids, params);
  // The shop condition protects other shops: an id in the list that belongs to another shop is
  // passed over without an error.
  return Done(db.Exec("DELETE FROM fa_template_replace WHERE shop_id = ? AND id IN (" + marks + ")", params));
}

Result<platform::Rows> FixedImagePage(platform::DbPool& db, int64_t limit, int64_t offset) {
  return db.Query("SELECT * FROM fa_image_system_mb ORDER BY id ASC LIMIT ? OFFSET ?", {limit, offset});
}

Result<int64_t> CountFixedImages(platform::DbPool& db) {
  return Count(db.Query("SELECT COUNT(*) AS n FROM fa_image_system_mb"));
}

Result<std::vector<models::FixedImage>> FixedImagesOfKind(platform::DbPool& db, int64_t mblx) {
  auto rows = db.Query("SELECT id, image_url FROM fa_image_system_mb WHERE mblx = ? ORDER BY id", {mblx});
  if (!rows) return rows.failure();
  std::vector<models::FixedImage> images;
  for (const auto& row : *rows) {
    // Only id, mblx and image_url are filled in; the remaining fields keep their defaults. Such an
    // image must not be handed to EditFixedImage, which would write those defaults over the stored
    // values.
    models::FixedImage image;
    image.id = row.Int("id");
    image.mblx = mblx;
    image.image_url = row.Text("image_url");
    images.push_back(std::move(image));
  }
  return images;
}

Status AddFixedImage(platform::DbPool& db, const models::FixedImage& image) {
  return Done(db.Insert("fa_image_system_mb", FixedImageFields(image)));
}

Status AddFixedImages(platform::DbPool& db, const std::vector<models::FixedImage>& images) {
  // As with AddTemplates, one failed insert takes back the images before it.
  return db.Transaction([&](platform::DbSession& session) -> Status {
    for (const auto& image : images)
      if (auto inserted = session.Insert("fa_image_system_mb", FixedImageFields(image)); !inserted)
        return inserted.failure();
    return {};
  });
}

Status EditFixedImage(platform::DbPool& db, const models::FixedImage& image) {
  // The shop, local path and status are not written, so changes to them in image are ignored here.
  return Done(db.Update("fa_image_system_mb",
                        {{"mblx", image.mblx},
                         {"bz", image.bz},
                         {"length", image.length},
                         {"width", image.width},
                         {"image_url", image.image_url},
                         {"update_time", image.update_time}},
                        "id = ?", {image.id}));
}

Status DeleteFixedImage(platform::DbPool& db, int64_t id) {
  return Done(db.Exec("DELETE FROM fa_image_system_mb WHERE id = ?", {id}));
}

// Both kinds of draft template live in the same table and are told apart by mblx, which Mblx
// derives from the kind.
Result<int64_t> CountDraftTemplates(platform::DbPool& db, int64_t shop_id, models::DraftTemplateKind kind) {
  return Count(
      db.Query("SELECT COUNT(*) AS n FROM fa_size_mb WHERE shop_id = ? AND mblx = ?", {shop_id, models::Mblx(kind)}));
}

Status AddSizeTemplates(platform::DbPool& db, int64_t shop_id, const std::vector<models::SizeTemplate>& templates,
                        int64_t now) {
  return db.Transaction([&](platform::DbSession& session) -> Status {
    for (const auto& t : templates) {
      // Each template is inserted without looking for an earlier copy, unlike in
      // AddNewProductTemplates. The id arrives as text and is stored as a number.
      auto inserted = session.Insert("fa_size_mb", {{"shop_id", shop_id},
                                                    {"mblx", models::Mblx(models::DraftTemplateKind::Size)},
                                                    {"mb_id", TemplateNumber(t.id)},
                                                    {"template_name", t.template_name},
                                                    {"option1", t.option1},
                                                    {"option2", t.option2},
                                                    {"value1", t.value1},
                                                    {"value2", t.value2},
                                                    {"create_time", now}});
      if (!inserted) return inserted.failure();
    }
    return {};
  });
}

Status AddNewProductTemplates(platform::DbPool& db, int64_t shop_id,
                              const std::vector<models::ProductTemplate>& templates, int64_t now) {
  return db.Transaction([&](platform::DbSession& session) -> Status {
    for (const auto& t : templates) {
      // The lookup ignores mblx, so a row of any kind in this shop with the same mb_id counts as
      // known. It runs inside the transaction and sees the inserts made so far: for ids 5, 8, 5
      // with 8 already stored, only the first 5 is inserted.
      auto known = session.Query("SELECT id FROM fa_size_mb WHERE shop_id = ? AND mb_id = ? LIMIT 1", {shop_id, t.id});
      if (!known) return known.failure();
      // A known template is left exactly as stored; a changed name or changed modules do not reach
      // its row.
      if (!known->empty()) continue;
      // The modules go into value2, the column that size templates use for their second value, so
      // mblx has to be checked before value2 is read.
      auto inserted = session.Insert("fa_size_mb", {{"shop_id", shop_id},
                                                    {"mblx", models::Mblx(models::DraftTemplateKind::Product)},
                                                    {"mb_id", t.id},
                                                    {"template_name", t.name},
                                                    {"platform", t.platform},
                                                    {"value2", t.modules},
                                                    {"create_time", now}});
      if (!inserted) return inserted.failure();
    }
    return {};
  });
}

Result<platform::Rows> ShopDraftTemplates(platform::DbPool& db, int64_t shop_id) {
  // The columns are named to suit a list: the options and value2 are left out, and
  // FindDraftTemplate reads the full row when they are needed.
  return db.Query(
      "SELECT id, shop_id, mblx, template_name, mb_id, quote_id, value1, create_time, update_time FROM fa_size_mb "
      "WHERE shop_id = ? ORDER BY id DESC",
      {shop_id});
}

Result<std::optional<platform::Row>> FindDraftTemplate(platform::DbPool& db, int64_t id) {
  auto rows = db.Query("SELECT * FROM fa_size_mb WHERE id = ?", {id});
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<platform::Row>();
  // The row is returned as read, without conversion to a model, so the caller picks the columns by
  // name.
  return std::optional(rows->front());
}

Status RenameDraftTemplate(platform::DbPool& db, int64_t id, const std::string& name, int64_t now) {
  return Done(db.Update("fa_size_mb", {{"template_name", name}, {"update_time", now}}, "id = ?", {id}));
}

Status DeleteDraftTemplate(platform::DbPool& db, int64_t id) {
  return Done(db.Exec("DELETE FROM fa_size_mb WHERE id = ?", {id}));
}

Status DeleteShopDraftTemplates(platform::DbPool& db, int64_t shop_id) {
  return Done(db.Exec("DELETE FROM fa_size_mb WHERE shop_id = ?", {shop_id}));
}

Result<bool> HasDraftQuoteTemplate(platform::DbPool& db, int64_t shop_id, const std::string& quote_id) {
  // Unlike QuoteKnown, this is asked per shop: the same quote id held by another shop does not
  // count.
  auto count =
      Count(db.Query("SELECT COUNT(*) AS n FROM fa_size_mb WHERE shop_id = ? AND quote_id = ?", {shop_id, quote_id}));
  if (!count) return count.failure();
  return *count > 0;
}

Status UpdateDraftQuoteTemplate(platform::DbPool& db, int64_t shop_id, const std::string& quote_id,
                                const platform::Fields& fields) {
  // Without a matching row nothing is written and the call still succeeds, so
  // HasDraftQuoteTemplate is the way to choose between this and AddDraftQuoteTemplate.
  return Done(db.Update("fa_size_mb", fields, "quote_id = ? AND shop_id = ?", {quote_id, shop_id}));
}

Status AddDraftQuoteTemplate(platform::DbPool& db, int64_t shop_id, const std::string& quote_id,
                             const platform::Fields& fields, int64_t now) {
  // The key columns and creation time come from the arguments. The caller's fields must not repeat
  // them, and must bring any other column the row needs, such as mblx.
  platform::Fields row = {{"quote_id", quote_id}, {"shop_id", shop_id}, {"create_time", now}};
  row.insert(row.end(), fields.begin(), fields.end());
  return Done(db.Insert("fa_size_mb", row));
}

}  // namespace quvix::store
