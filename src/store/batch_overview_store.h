#pragma once
// Read-only counts over a shop's local-upload rows, so the page can say what an action touches
// before the seller confirms it.
#include <cstdint>
#include <string>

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

}  // namespace quvix::store
