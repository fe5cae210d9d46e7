// The template choice on fa_productbox rows.
#include "store/draft_template_apply.h"

namespace quvix::store {

Status ApplyDraftTemplateChoice(platform::DbPool& db, int64_t shop_id, const std::optional<std::vector<int64_t>>& ids,
                                const models::DraftTemplateChoice& choice, int64_t now) {
  // These values follow the marks of the UPDATE: the SET columns first, then the shop. The ids are
  // appended after them.
  platform::Params params{choice.size_template_id, choice.product_template_id, choice.quote_template_id, now, shop_id};
  std::string where = "shop_id = ?";
  // No list means the whole shop, while an empty list returns before any SQL runs; swapping the
  // two would overwrite every row.
  if (ids) {
    if (ids->empty()) return {};
    where += " AND id IN (" + platform::IdMarks(*ids, params) + ")";
  }
  auto updated = db.Exec(
      "UPDATE fa_productbox SET sizemb_id = ?, productmb_id = ?, quotemb_id = ?, step_status = 1, update_time = ? "
      "WHERE " +
          where,
      params);
  if (!updated) return updated.failure();
  return {};
}

}  // namespace quvix::store
