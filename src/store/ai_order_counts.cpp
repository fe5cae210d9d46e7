// One grouped count over the image orders; read-only.
#include "store/ai_order_counts.h"

namespace quvix::store {

Result<std::map<int64_t, int64_t>> CountImageOrdersByStatus(platform::DbPool& db) {
  auto rows = db.Query("SELECT status, COUNT(*) AS n FROM fa_image_ai_order GROUP BY status");
  if (!rows) return rows.failure();
  std::map<int64_t, int64_t> counts;
  for (const auto& row : *rows) counts[row.Int("status")] = row.Int("n");
  return counts;
}

}  // namespace quvix::store
