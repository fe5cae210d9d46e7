// Conditional moves of draft goods box rows: the affected-row count says who won.
#include "store/draft_row_store.h"

#include <ctime>

namespace quvix::store {

Result<bool> MoveDraftRow(platform::DbPool& db, int64_t row_id, const std::vector<int>& from, int to,
                          const platform::Fields& also) {
  platform::Fields fields = also;
  fields.emplace_back("status", int64_t{to});
  fields.emplace_back("update_time", int64_t{std::time(nullptr)});
  platform::Params where = {row_id};
  std::string marks;
  for (int status : from) {
    marks += marks.empty() ? "?" : ",?";
    where.emplace_back(int64_t{status});
  }
  auto moved = db.Update("fa_productbox", fields, "id = ? AND status IN (" + marks + ")", where);
  if (!moved) return moved.failure();
  return moved->affected_rows == 1;
}

}  // namespace quvix::store
