// Photo rows of local-upload batches.
#include "store/photo_store.h"

#include <algorithm>

#include "store/sql_parts.h"

namespace quvix::store {

namespace {

// Takes the query's Result directly, so a failure passes through and no rows give an empty vector.
Result<std::vector<models::ImageTask>> Photos(const Result<platform::Rows>& rows) {
  if (!rows) return rows.failure();
  std::vector<models::ImageTask> photos;
  photos.reserve(rows->size());
  for (const auto& row : *rows) photos.push_back(models::ImageTaskFromRow(row));
  return photos;
}

// No row is a success with an empty optional, not a failure.
Result<std::optional<models::ImageTask>> FirstPhoto(const Result<platform::Rows>& rows) {
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<models::ImageTask>();
  return std::optional<models::ImageTask>(models::ImageTaskFromRow(rows->front()));
}

// Only a database error counts as failure; an id that matches no row still answers success.
Status Updated(const Result<platform::ExecResult>& updated) {
  if (!updated) return updated.failure();
  return {};
}

}  // namespace

Result<std::optional<models::ImageTask>> FindPhoto(platform::DbPool& db, int64_t photo_id) {
  return FirstPhoto(db.Query("SELECT * FROM fa_imagetask WHERE id = ? LIMIT 1", {photo_id}));
}

Result<std::vector<models::ImageTask>> PhotosOfGroup(platform::DbPool& db, int64_t group_id) {
  return Photos(db.Query("SELECT * FROM fa_imagetask WHERE group_id = ? ORDER BY id ASC", {group_id}));
}

// paixu sets the order, and the id settles ties so that it stays the same between calls. All three
// keys must match, so a group id paired with the wrong shop or quote gives an empty list.
Result<std::vector<models::ImageTask>> PhotosForListing(platform::DbPool& db, int64_t shop_id,
                                                        const std::string& quote_id, int64_t group_id) {
  return Photos(db.Query(
      "SELECT * FROM fa_imagetask WHERE group_id = ? AND quote_id = ? AND shop_id = ? ORDER BY paixu ASC, id ASC",
      {group_id, quote_id, shop_id}));
}

namespace {

// Chunks of at most kPhotosPerStatement: a statement's text then takes one of a few shapes, each
// of which stays prepared.
template <typename T>
std::vector<std::span<const T>> StatementChunks(std::span<const T> items) {
  std::vector<std::span<const T>> chunks;
  for (size_t first = 0; first < items.size(); first += kPhotosPerStatement)
    chunks.push_back(items.subspan(first, std::min(kPhotosPerStatement, items.size() - first)));
  return chunks;
}

// "WHEN ? THEN ?" for each photo, its id and the value `of` it gives, appended to params.
template <typename Value>
std::string WhenIdThen(std::span<const UploadedPhoto> photos, Value of, platform::Params& params) {
  std::string cases;
  for (const UploadedPhoto& photo : photos) {
    cases += " WHEN ? THEN ?";
    params.insert(params.end(), {photo.photo_id, of(photo)});
  }
  return cases;
}

}  // namespace

Status MarkPhotosUploaded(platform::DbPool& db, std::span<const UploadedPhoto> photos) {
  for (std::span<const UploadedPhoto> chunk : StatementChunks(photos)) {
    platform::Params params{int64_t{models::kImageUploaded}};
    std::vector<int64_t> ids;
    for (const UploadedPhoto& photo : chunk) ids.push_back(photo.photo_id);
    std::string sql = "UPDATE fa_imagetask SET status = ?, image_url = CASE id";
    sql += WhenIdThen(
        chunk, [](const UploadedPhoto& p) { return p.image_url; }, params);
    sql += " END, image_name = CASE id";
    sql += WhenIdThen(
        chunk, [](const UploadedPhoto& p) { return p.size; }, params);
    sql += " END WHERE id IN (" + platform::IdMarks(ids, params) + ")";
    if (Status s = Updated(db.Exec(sql, params)); !s) return s;
  }
  return {};
}

// Changes the status alone; an address or size already on the row stays.
Status MarkPhotoFailed(platform::DbPool& db, int64_t photo_id) {
  return Updated(db.Update("fa_imagetask", {{"status", int64_t{models::kImageFailed}}}, "id = ?", {photo_id}));
}

// Every photo row asked for beside every group asked for (a batch's photos mostly share one): each
// photo then takes the total of the group its task names, when that group is of its shop and quote.
Result<std::vector<std::optional<PhotoInGroup>>> FindPhotosInGroups(platform::DbPool& db,
                                                                    std::span<const PhotoOfGroup> photos) {
  std::vector<std::optional<PhotoInGroup>> found(photos.size());
  size_t first = 0;
  for (std::span<const PhotoOfGroup> chunk : StatementChunks(photos)) {
    std::vector<int64_t> group_ids, photo_ids;
    for (const PhotoOfGroup& photo : chunk) {
      group_ids.push_back(photo.group_id);
      photo_ids.push_back(photo.photo_id);
    }
    platform::Params params;
    std::string sql =
        "SELECT i.id, i.shop_id, i.quote_id, i.group_id, i.localpath, i.parent_path, i.xinghaostr, i.status, "
        "i.valid, g.id AS g_id, g.shop_id AS g_shop_id, g.quote_id AS g_quote_id, g.lunbo_num AS g_total "
        "FROM fa_imagetask i LEFT JOIN fa_imagegroup g ON g.id IN (" +
        platform::IdMarks(group_ids, params) + ")";
    sql += " WHERE i.id IN (" + platform::IdMarks(photo_ids, params) + ")";
    auto rows = db.Query(sql, params);
    if (!rows) return rows.failure();
    for (size_t i = 0; i < chunk.size(); ++i) {
      const PhotoOfGroup& asked = chunk[i];
      std::optional<PhotoInGroup>& answer = found[first + i];
      for (const platform::Row& row : *rows) {
        if (row.Int("id") != asked.photo_id) continue;
        if (!answer) answer = PhotoInGroup{models::ImageTaskFromRow(row), 0};
        if (row.Int("g_id") == asked.group_id && row.Int("g_shop_id") == asked.shop_id &&
            row.Text("g_quote_id") == asked.quote_id)
          answer->group_total = row.Int("g_total");
      }
    }
    first += chunk.size();
  }
  return found;
}

Result<std::optional<models::ImageTask>> UploadedPhotoAt(platform::DbPool& db, const std::string& image_url) {
  // Several rows can share one address; the lowest id is taken.
  return FirstPhoto(db.Query("SELECT * FROM fa_imagetask WHERE image_url = ? AND status = ? ORDER BY id LIMIT 1",
                             {image_url, int64_t{models::kImageUploaded}}));
}

Result<std::vector<models::ImageTask>> OtherPhotosStillNeedingFile(platform::DbPool& db,
                                                                   const models::ImageTask& photo) {
  // The LEFT JOIN keeps photos that have no product row. Their p.status is NULL, and NULL <> ? is
  // not true in SQL, so IS NULL is tested separately. An uploaded photo drops out only through a
  // published product; one whose product is still waiting is returned. DISTINCT folds the repeats
  // that arise when a group has several products.
  return Photos(
      db.Query("SELECT DISTINCT i.* FROM fa_imagetask i LEFT JOIN fa_producttask p ON p.group_id = i.group_id "
               "WHERE i.id <> ? AND i.xinghaostr = ? AND i.localpath = ? "
               "AND (i.status <> ? OR p.status IS NULL OR p.status <> ?)",
               {photo.id, photo.xinghaostr, photo.localpath, int64_t{models::kImageUploaded},
                int64_t{models::kProductPublished}}));
}

Result<std::set<std::string>> AddressesStillNeeded(platform::DbPool& db, const std::vector<std::string>& addresses) {
  std::set<std::string> needed;
  // Without addresses the IN list would be empty, which is not valid SQL.
  if (addresses.empty()) return needed;
  platform::Params params;
  // The addresses must enter params before the statuses, because their marks come first in the
  // WHERE clause.
  const std::string marks = Marks(addresses, params);
  // A listing on its way, or of unknown outcome, may already name the picture.
  const std::string waiting =
      StatusMarks({models::kProductWaiting, models::kProductQueued, models::kProductSending, models::kProductUnknown,
                   models::kProductDraftWaiting, models::kProductDraftQueued, models::kProductDraftSending,
                   models::kProductDraftUnknown},
                  params);
  auto rows = db.Query(
      "SELECT DISTINCT i.image_url FROM fa_imagetask i JOIN fa_producttask p ON p.group_id = i.group_id "
      "WHERE i.image_url IN (" +
          marks + ") AND p.status IN (" + waiting + ")",
      params);
  if (!rows) return rows.failure();
  // Only addresses that are still needed are returned, so a caller learns that one is free by its
  // absence from the set. On a failed query nothing is known about any of them.
  for (const auto& row : *rows) needed.insert(row.Text("image_url"));
  return needed;
}

}  // namespace quvix::store
