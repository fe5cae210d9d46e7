#pragma once
// The product rows of a local-upload batch (fa_producttask) as the upload and publish workers move
// them: each move that precedes or records a post is conditional on the row's current state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/lifecycle.h"
#include "models/local_upload.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// Whether a move stamps update_time: the verdict's time, which the album clean-up waits on.
enum class StampTime { Yes, No };

// True when this caller moved the row (it was still at move.from); false when another did first.
Result<bool> MoveProduct(platform::DbPool& db, int64_t product_id, const models::ProductMove& move,
                         StampTime stamp = StampTime::Yes);
// Keeps why the ERP refused the row's last listing, for the failed list and its export.
Status NoteFailReason(platform::DbPool& db, int64_t product_id, const std::string& reason);
// The row's status now; nothing when the row is gone.
Result<std::optional<int64_t>> ProductStatusNow(platform::DbPool& db, int64_t product_id);

// The whole row; nothing when it is gone.
Result<std::optional<models::Product>> FindProduct(platform::DbPool& db, int64_t product_id);
// The rows by ascending id, of any shop.
Result<std::vector<models::Product>> ProductsByIds(platform::DbPool& db, const std::vector<int64_t>& ids);
// The product of a photo group (the first by id); nothing when there is none.
Result<std::optional<models::Product>> ProductOfGroup(platform::DbPool& db, int64_t shop_id,
                                                      const std::string& quote_id, int64_t group_id);
// The group's product when it is at `status`; nothing when it is not (or there is none).
Result<std::optional<int64_t>> GroupProductAt(platform::DbPool& db, int64_t shop_id, const std::string& quote_id,
                                              int64_t group_id, int status);

}  // namespace quvix::store
