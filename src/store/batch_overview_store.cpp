// Counts for the confirmations of the local-upload page; nothing here writes.
#include "store/batch_overview_store.h"

#include <algorithm>

#include "models/lifecycle.h"

namespace quvix::store {

namespace {

// The folder as intake stores it on each photo row: forward slashes and a closing "/".
std::string StoredFolder(std::string image_path) {
  std::replace(image_path.begin(), image_path.end(), '\\', '/');
  return image_path + "/";
}

}  // namespace

Result<LocalRowCounts> CountLocalRows(platform::DbPool& db, int64_t shop_id) {
  auto products = db.Query(
      "SELECT COUNT(*) AS n, COALESCE(SUM(status NOT IN (?, ?)), 0) AS unpublished FROM fa_producttask WHERE shop_id = ?",
      {int64_t{models::kProductPublished}, int64_t{models::kProductDrafted}, shop_id});
  if (!products) return products.failure();
  auto photos = db.Query("SELECT COUNT(*) AS n FROM fa_imagetask WHERE shop_id = ?", {shop_id});
  if (!photos) return photos.failure();
  return LocalRowCounts{products->front().Int("n"), products->front().Int("unpublished"), photos->front().Int("n")};
}

Result<FolderModelCounts> CountFolderModels(platform::DbPool& db, int64_t shop_id, const std::string& image_path) {
  auto rows = db.Query(
      "SELECT COUNT(*) AS n, COALESCE(SUM(p.status IN (?, ?)), 0) AS published FROM fa_producttask p "
      "WHERE p.shop_id = ? AND p.group_id IN "
      "(SELECT DISTINCT group_id FROM fa_imagetask WHERE shop_id = ? AND parent_path = ?)",
      {int64_t{models::kProductPublished}, int64_t{models::kProductDrafted}, shop_id, shop_id, StoredFolder(image_path)});
  if (!rows) return rows.failure();
  const int64_t all = rows->front().Int("n");
  const int64_t published = rows->front().Int("published");
  return FolderModelCounts{all - published, published};
}

}  // namespace quvix::store
