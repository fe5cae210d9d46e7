#pragma once
// AI title and image orders (fa_title_order, fa_image_ai_order) and the job rows they share
// (fa_temp_order_mb): every read and write of them. Moves that precede or record a provider call
// are conditional on the order's current status, so the caller learns whether it won.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/ai_records.h"
#include "models/lifecycle.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// A job's settings row, which its orders find by guid.
Status InsertAiJob(platform::DbPool& db, const models::AiJob& job, int64_t now);
// The first job row of the guid; nothing when there is none.
Result<std::optional<models::AiJob>> LoadAiJob(platform::DbPool& db, const std::string& guid);

// Waiting orders, all in one transaction; their new ids in order.
Result<std::vector<int64_t>> InsertTitleOrders(platform::DbPool& db, const std::vector<models::TitleOrder>& orders,
                                               int64_t now);
Result<std::vector<int64_t>> InsertImageOrders(platform::DbPool& db, const std::vector<models::ImageOrder>& orders,
                                               int64_t now);
Result<std::optional<models::TitleOrder>> LoadTitleOrder(platform::DbPool& db, int64_t id);
Result<std::optional<models::ImageOrder>> LoadImageOrder(platform::DbPool& db, int64_t id);

// True when this caller moved the order (it was still at move.from).
Result<bool> MoveAiOrder(platform::DbPool& db, models::AiOrderKind kind, int64_t id, const models::ProductMove& move,
                         int64_t now);
// The same move, with the run's outcome written in the one update.
Result<bool> FinishAiOrder(platform::DbPool& db, models::AiOrderKind kind, int64_t id, const models::ProductMove& move,
                           const models::AiOrderOutcome& outcome, int64_t now);
// The order's status now; nothing when it is gone.
Result<std::optional<int64_t>> AiOrderStatusNow(platform::DbPool& db, models::AiOrderKind kind, int64_t id);

// Of the chosen orders, those a seller may run again (by id, with their title type).
struct RerunOrder {
  int64_t id = 0;
  int title_type = 0;
};
Result<std::vector<RerunOrder>> RerunnableOrders(platform::DbPool& db, models::AiOrderKind kind,
                                                 const std::vector<int64_t>& ids);
// Back to waiting, each only while it is still re-runnable.
Status ResetToWaiting(platform::DbPool& db, models::AiOrderKind kind, const std::vector<int64_t>& ids, int64_t now);

// One page of the list screens, newest first.
Result<std::vector<models::TitleOrder>> TitleOrderPage(platform::DbPool& db, const models::AiOrderFilter& filter,
                                                       int64_t limit, int64_t offset);
Result<std::vector<models::ImageOrder>> ImageOrderPage(platform::DbPool& db, const models::AiOrderFilter& filter,
                                                       int64_t limit, int64_t offset);
Result<int64_t> CountAiOrders(platform::DbPool& db, models::AiOrderKind kind, const models::AiOrderFilter& filter);
// Title orders by status.
Result<std::map<int64_t, int64_t>> CountTitleOrdersByStatus(platform::DbPool& db);
// The chosen orders, or every done one when ids is empty, by id.
Result<std::vector<models::AiOrderExportLine>> AiOrdersForExport(platform::DbPool& db, models::AiOrderKind kind,
                                                                 const std::vector<int64_t>& ids);
Status DeleteAiOrders(platform::DbPool& db, models::AiOrderKind kind, const std::vector<int64_t>& ids);

// A done image order's saved picture as its row names it, and its job's folder.
struct SavedPicture {
  std::string picture;
  std::string photo_folder;
};
Result<std::optional<SavedPicture>> DoneImagePicture(platform::DbPool& db, int64_t id);

}  // namespace quvix::store
