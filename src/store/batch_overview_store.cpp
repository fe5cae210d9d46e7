// Counts for the confirmations of the local-upload page; nothing here writes.
#include "store/batch_overview_store.h"

#include "models/lifecycle.h"
#include "models/local_upload.h"

namespace quvix::store {

// Groups by status and `stuck` together, so one status can give two entries: 5 waiting products, 2
// of them with a failed photo, come back as {waiting, false, 3} and {waiting, true, 2}. A caller
// that wants the total for a status has to add both. EXISTS yields 0 or 1, so a product with
// several failed photos is still counted once.
Result<std::vector<ProductStatusCount>> CountProductsByStatus(platform::DbPool& db, int64_t shop_id) {
  auto rows = db.Query(
      "SELECT p.status AS s, "
      "CASE WHEN p.status IN (?, ?) THEN EXISTS (SELECT 1 FROM fa_imagetask i WHERE i.group_id = p.group_id AND "
      "i.status = ?) ELSE 0 END AS stuck, COUNT(*) AS n FROM fa_producttask p WHERE p.shop_id = ? GROUP BY s, stuck",
      {int64_t{models::kProductWaiting}, int64_t{models::kProductDraftWaiting}, int64_t{models::kImageFailed},
       shop_id});
  if (!rows) return rows.failure();
  std::vector<ProductStatusCount> counts;
  for (const auto& row : *rows) counts.push_back({row.Int("s"), row.Int("stuck") != 0, row.Int("n")});
  return counts;
}

// Reuses ProductStatusCount with step_status in its `status` field; `stuck` has no meaning for
// draft goods and stays false.
Result<std::vector<ProductStatusCount>> CountDraftGoodsBySteps(platform::DbPool& db, int64_t shop_id) {
  auto rows = db.Query(
      "SELECT step_status AS s, COUNT(*) AS n FROM fa_productbox WHERE shop_id = ? GROUP BY step_status", {shop_id});
  if (!rows) return rows.failure();
  std::vector<ProductStatusCount> counts;
  for (const auto& row : *rows) counts.push_back({row.Int("s"), false, row.Int("n")});
  return counts;
}

Result<LocalRowCounts> CountLocalRows(platform::DbPool& db, int64_t shop_id) {
  // An aggregate without GROUP BY returns one row even for a shop with no products, which is what
  // front() relies on. SUM over no rows is NULL, hence the COALESCE to 0.
  auto products = db.Query(
      "SELECT COUNT(*) AS n, COALESCE(SUM(status NOT IN (?, ?)), 0) AS unpublished FROM fa_producttask WHERE shop_id = "
      "?",
      {int64_t{models::kProductPublished}, int64_t{models::kProductDrafted}, shop_id});
  if (!products) return products.failure();
  auto photos = db.Query("SELECT COUNT(*) AS n FROM fa_imagetask WHERE shop_id = ?", {shop_id});
  if (!photos) return photos.failure();
  return LocalRowCounts{products->front().Int("n"), products->front().Int("unpublished"), photos->front().Int("n")};
}

Result<FolderModelCounts> CountFolderModels(platform::DbPool& db, int64_t shop_id, const std::string& image_path) {
  // Products are matched through an IN subquery rather than a join, so a model with six photos in
  // the folder counts once, not six times.
  auto rows = db.Query(
      "SELECT COUNT(*) AS n, COALESCE(SUM(p.status IN (?, ?)), 0) AS published FROM fa_producttask p "
      "WHERE p.shop_id = ? AND p.group_id IN "
      "(SELECT DISTINCT group_id FROM fa_imagetask WHERE shop_id = ? AND parent_path = ?)",
      {int64_t{models::kProductPublished}, int64_t{models::kProductDrafted}, shop_id, shop_id,
       models::StoredBatchFolder(image_path)});
  if (!rows) return rows.failure();
  const int64_t all = rows->front().Int("n");
  const int64_t published = rows->front().Int("published");
  // The query counts all models and the published ones; pending is the rest, so 7 models with 3
  // published give {4, 3}.
  return FolderModelCounts{all - published, published};
}

}  // namespace quvix::store
