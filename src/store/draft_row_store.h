#pragma once
// The draft goods box rows (fa_productbox): pulled in from the ERP, listed and deleted by the page,
// and moved step by step by the draft worker; the claim before the post and the verdict after it
// are conditional on the row's current status.
#include <cstdint>
#include <optional>
#include <vector>

#include "models/draft_goods.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// Moves the row to `to` when its status is one of `from`; true when this caller moved it.
Result<bool> MoveDraftRow(platform::DbPool& db, int64_t row_id, const std::vector<int>& from, int to,
                          const platform::Fields& also = {});

// A page of pulled drafts, all rows or none.
Status AddPulledDrafts(platform::DbPool& db, int64_t shop_id, const std::vector<models::PulledDraft>& drafts,
                       int64_t now);
// The whole row, every column the steps read; nothing when it is gone.
Result<std::optional<platform::Row>> FindDraftRow(platform::DbPool& db, int64_t row_id);
// Sets the steps' columns and update_time, whatever the row's status (not for the post's claim).
Status SetDraftRowFields(platform::DbPool& db, int64_t row_id, platform::Fields fields, int64_t now);

// The goods list's page, newest first, and its size.
Result<std::vector<models::DraftGoods>> ListDraftGoods(platform::DbPool& db, const models::DraftListFilter& filter,
                                                       int64_t limit, int64_t offset);
Result<int64_t> CountDraftGoods(platform::DbPool& db, const models::DraftListFilter& filter);
// The chosen rows of the shop, or all of the shop's rows when no id is given.
Status DeleteDraftGoods(platform::DbPool& db, int64_t shop_id, const std::vector<int64_t>& ids);
// The rows a manual action picks, by id.
Result<std::vector<models::DraftGoods>> DraftRowsChosen(platform::DbPool& db, const models::DraftRowChoice& choice);

}  // namespace quvix::store
