#pragma once
// What the draft worker's steps share: the shop and row readers, the row update and the next task.
#include <optional>
#include <string>
#include <string_view>

#include "command/context.h"
#include "models/payloads.h"
#include "platform/db.h"
#include "tools/shop_accounts.h"

namespace quvix::handlers::draft {

using DraftShop = tools::ShopWithCookie;

// The task's shop with its cookie opened; why not is logged under `tag`.
std::optional<DraftShop> LoadDraftShop(const command::Context& ctx, int64_t shop_id, std::string_view tag);
// The goods box row when it is at `step`; otherwise the notice is logged and nothing is answered.
std::optional<platform::Row> RowAtStep(const command::Context& ctx, int64_t goods_bid, int step, std::string_view tag);
// Sets the fields and update_time of the row.
void MarkRow(const command::Context& ctx, int64_t goods_bid, platform::Fields fields, std::string_view tag);
bool MarkRowChecked(const command::Context& ctx, int64_t goods_bid, platform::Fields fields, std::string_view tag);
// Queues the row's next step at once, without retries.
void QueueNextStep(const command::Context& ctx, const models::PublicProductBoxPayload& done, std::string_view msgtype);
void Progress(const command::Context& ctx, std::string_view line);

void ReadGoods(const command::Context& ctx, const models::PublicProductBoxPayload& task);
void ReadChoiceGoods(const command::Context& ctx, const models::PublicProductBoxPayload& task);
void ApplyTemplates(const command::Context& ctx, const models::PublicProductBoxPayload& task);
// `task_id` is the queue task's own id: the claim's note names it.
void PublishGoods(const command::Context& ctx, const models::PublicProductBoxPayload& task, const std::string& task_id);
void PullOnePage(const command::Context& ctx, const models::PublicProductBoxPayload& task);

// is_pullok values.
inline constexpr int64_t kDataRead = 1, kReadFailed = 2, kTemplatesApplied = 3, kApplyFailed = 4, kApplyQueued = 10;
// status values: models/lifecycle.h (kDraftRow*).

}  // namespace quvix::handlers::draft
