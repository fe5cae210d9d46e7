#pragma once
// AI title and image orders (fa_title_order, fa_image_ai_order) and the job rows they share
// (fa_temp_order_mb): every read and write of them. Moves that precede or record a provider call
// are conditional on the order's current status, so the caller learns whether it won.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/lifecycle.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// One title or image job's prompt settings.
struct AiJob {
  std::string guid;
  std::string prompt;
  std::string prompt_native;
  std::string qianzhui_cn;
  std::string houzhui_cn;
  std::string qianzhui_en;
  std::string houzhui_en;
  std::string localpath;
};

Status InsertAiJob(platform::DbPool& db, const AiJob& job, int64_t now);
// The first job row of the guid; nothing when there is none.
Result<std::optional<AiJob>> LoadAiJob(platform::DbPool& db, const std::string& guid);

struct TitleOrder {
  int64_t id = 0;
  int status = models::kAiOrderWaiting;
  int title_type = 0;
  std::string title_cn;
  int64_t channel_id = 0;
  std::string guid;
  double ratio = 0;
  std::string image_name;
  std::string xinghao;
};

struct ImageOrder {
  int64_t id = 0;
  int status = models::kAiOrderWaiting;
  std::string goods_title;
  std::string xinghao;
  std::string image_name;
  int64_t channel_id = 0;
  std::string guid;
  double ratio = 0;
  int width = 0;
  int height = 0;
};

// Waiting orders, all in one transaction; their new ids in order.
Result<std::vector<int64_t>> InsertTitleOrders(platform::DbPool& db, const std::vector<TitleOrder>& orders, int64_t now);
Result<std::vector<int64_t>> InsertImageOrders(platform::DbPool& db, const std::vector<ImageOrder>& orders, int64_t now);
Result<std::optional<TitleOrder>> LoadTitleOrder(platform::DbPool& db, int64_t id);
Result<std::optional<ImageOrder>> LoadImageOrder(platform::DbPool& db, int64_t id);

// True when this caller moved the order (it was still at move.from); `also` is written with it.
Result<bool> MoveAiOrder(platform::DbPool& db, models::AiOrderKind kind, int64_t id, const models::ProductMove& move,
                         int64_t now, const platform::Fields& also = {});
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

// The list screens' filters: status (nothing for all) and the template id.
struct AiOrderFilter {
  std::optional<int64_t> status;
  std::optional<int64_t> mb_id;
};
Result<platform::Rows> AiOrderPage(platform::DbPool& db, models::AiOrderKind kind, const AiOrderFilter& filter,
                                   int64_t limit, int64_t offset);
Result<int64_t> CountAiOrders(platform::DbPool& db, models::AiOrderKind kind, const AiOrderFilter& filter);
// Title orders by status.
Result<std::map<int64_t, int64_t>> CountTitleOrdersByStatus(platform::DbPool& db);
// The chosen orders, or every done one when ids is empty: id, xinghao, title_cn, title_cn_end,
// title_en_end, by id.
Result<platform::Rows> AiOrdersForExport(platform::DbPool& db, models::AiOrderKind kind, const std::vector<int64_t>& ids);
Status DeleteAiOrders(platform::DbPool& db, models::AiOrderKind kind, const std::vector<int64_t>& ids);

// A done image order's saved picture as its row names it, and its job's folder.
struct SavedPicture {
  std::string picture;
  std::string localpath;
};
Result<std::optional<SavedPicture>> DoneImagePicture(platform::DbPool& db, int64_t id);

}  // namespace quvix::store
