#pragma once
// Read-only counts over a shop's local-upload rows, so the page can say what an action touches
// before the seller confirms it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// The shop's local-upload rows: every product task, those not published, and their photos.
struct LocalRowCounts {
  int64_t products = 0;
  int64_t unpublished = 0;
  int64_t photos = 0;
};
Result<LocalRowCounts> CountLocalRows(platform::DbPool& db, int64_t shop_id);

// Models of the shop already submitted from one photo folder, split by whether they went out.
struct FolderModelCounts {
  int64_t pending = 0;
  int64_t published = 0;
};
Result<FolderModelCounts> CountFolderModels(platform::DbPool& db, int64_t shop_id, const std::string& image_path);

// The shop's product tasks by status; `stuck` marks waiting products with a photo that failed for
// good, which will not move again by themselves.
struct ProductStatusCount {
  int64_t status = 0;
  bool stuck = false;
  int64_t count = 0;
};
Result<std::vector<ProductStatusCount>> CountProductsByStatus(platform::DbPool& db, int64_t shop_id);
// The shop's draft goods box rows by step.
Result<std::vector<ProductStatusCount>> CountDraftGoodsBySteps(platform::DbPool& db, int64_t shop_id);

}  // namespace quvix::store
