#pragma once
// The product rows of a local-upload batch (fa_producttask) as the publish worker moves them: each
// move that precedes or records a post is conditional on the row's current state.
#include <cstdint>
#include <optional>
#include <string>

#include "models/lifecycle.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// True when this caller moved the row (it was still at move.from); false when another did first.
Result<bool> MoveProduct(platform::DbPool& db, int64_t product_id, const models::ProductMove& move);
// Keeps why the ERP refused the row's last listing, for the failed list and its export.
Status NoteFailReason(platform::DbPool& db, int64_t product_id, const std::string& reason);
// The row's status now; nothing when the row is gone.
Result<std::optional<int64_t>> ProductStatusNow(platform::DbPool& db, int64_t product_id);

}  // namespace quvix::store
