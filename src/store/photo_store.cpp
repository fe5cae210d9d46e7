// Photo rows of local-upload batches.
#include "store/photo_store.h"

#include "store/sql_parts.h"

namespace quvix::store {

namespace {

Result<std::vector<models::ImageTask>> Photos(const Result<platform::Rows>& rows) {
  if (!rows) return rows.failure();
  std::vector<models::ImageTask> photos;
  photos.reserve(rows->size());
  for (const auto& row : *rows) photos.push_back(models::ImageTaskFromRow(row));
  return photos;
}

Result<std::optional<models::ImageTask>> FirstPhoto(const Result<platform::Rows>& rows) {
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<models::ImageTask>();
  return std::optional<models::ImageTask>(models::ImageTaskFromRow(rows->front()));
}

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

Result<std::vector<models::ImageTask>> PhotosForListing(platform::DbPool& db, int64_t shop_id,
                                                        const std::string& quote_id, int64_t group_id) {
  return Photos(db.Query(
      "SELECT * FROM fa_imagetask WHERE group_id = ? AND quote_id = ? AND shop_id = ? ORDER BY paixu ASC, id ASC",
      {group_id, quote_id, shop_id}));
}

Status MarkPhotoUploaded(platform::DbPool& db, int64_t photo_id, const std::string& image_url,
                         const std::string& size) {
  return Updated(db.Update(
      "fa_imagetask", {{"status", int64_t{models::kImageUploaded}}, {"image_url", image_url}, {"image_name", size}},
      "id = ?", {photo_id}));
}

Status MarkPhotoFailed(platform::DbPool& db, int64_t photo_id) {
  return Updated(db.Update("fa_imagetask", {{"status", int64_t{models::kImageFailed}}}, "id = ?", {photo_id}));
}

Result<std::optional<PhotoInGroup>> FindPhotoInGroup(platform::DbPool& db, int64_t photo_id, int64_t shop_id,
                                                     const std::string& quote_id, int64_t group_id) {
  auto rows = db.Query(
      "SELECT i.id, i.shop_id, i.quote_id, i.group_id, i.localpath, i.parent_path, i.xinghaostr, i.status, i.valid, "
      "COALESCE(g.lunbo_num, 0) AS group_total FROM fa_imagetask i "
      "LEFT JOIN fa_imagegroup g ON g.id = ? AND g.shop_id = ? AND g.quote_id = ? WHERE i.id = ? LIMIT 1",
      {group_id, shop_id, quote_id, photo_id});
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<PhotoInGroup>();
  const platform::Row& row = rows->front();
  return std::optional<PhotoInGroup>(PhotoInGroup{models::ImageTaskFromRow(row), row.Int("group_total")});
}

Result<std::optional<models::ImageTask>> UploadedPhotoAt(platform::DbPool& db, const std::string& image_url) {
  return FirstPhoto(db.Query("SELECT * FROM fa_imagetask WHERE image_url = ? AND status = ? ORDER BY id LIMIT 1",
                             {image_url, int64_t{models::kImageUploaded}}));
}

Result<std::vector<models::ImageTask>> OtherPhotosStillNeedingFile(platform::DbPool& db,
                                                                   const models::ImageTask& photo) {
  return Photos(
      db.Query("SELECT DISTINCT i.* FROM fa_imagetask i LEFT JOIN fa_producttask p ON p.group_id = i.group_id "
               "WHERE i.id <> ? AND i.xinghaostr = ? AND i.localpath = ? "
               "AND (i.status <> ? OR p.status IS NULL OR p.status <> ?)",
               {photo.id, photo.xinghaostr, photo.localpath, int64_t{models::kImageUploaded},
                int64_t{models::kProductPublished}}));
}

Result<std::set<std::string>> AddressesStillNeeded(platform::DbPool& db, const std::vector<std::string>& addresses) {
  std::set<std::string> needed;
  if (addresses.empty()) return needed;
  platform::Params params;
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
  for (const auto& row : *rows) needed.insert(row.Text("image_url"));
  return needed;
}

}  // namespace quvix::store
