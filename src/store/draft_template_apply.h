#pragma once
// The templates a seller chose for draft goods, written onto their goods-box rows.
#include <cstdint>
#include <optional>
#include <vector>

#include "models/template_records.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// The shop's rows named by ids (every row of the shop when there are no ids) take the choice and
// go back to step 1; rows of other shops are never touched, and an empty list touches none.
Status ApplyDraftTemplateChoice(platform::DbPool& db, int64_t shop_id, const std::optional<std::vector<int64_t>>& ids,
                                const models::DraftTemplateChoice& choice, int64_t now);

}  // namespace quvix::store
