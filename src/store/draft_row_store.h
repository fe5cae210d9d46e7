#pragma once
// The draft goods box rows (fa_productbox) as their post moves them: the claim before the post and
// the verdict after it are conditional on the row's current status.
#include <cstdint>
#include <vector>

#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// Moves the row to `to` when its status is one of `from`; true when this caller moved it.
Result<bool> MoveDraftRow(platform::DbPool& db, int64_t row_id, const std::vector<int>& from, int to,
                          const platform::Fields& also = {});

}  // namespace quvix::store
