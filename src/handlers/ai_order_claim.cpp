// A Redis note names the queue task holding an order's claim, so the same task delivered again
// after its process ended tells itself apart from a second task while the first run goes on.
#include "handlers/ai_order_claim.h"

#include <spdlog/spdlog.h>

#include "store/ai_order_store.h"

namespace quvix::handlers {

namespace {

// Longer than any provider call with its download; an older note belongs to a run long gone.
constexpr int64_t kNoteLifetimeS = 2 * 60 * 60;

std::string NoteKey(models::AiOrderKind kind, int64_t order_id) {
  return std::string(kind == models::AiOrderKind::Title ? "ai_title_running:" : "ai_image_running:") +
         std::to_string(order_id);
}

}  // namespace

AiOrderClaim::~AiOrderClaim() {
  if (noted_) (void)ctx_.kv.Del(NoteKey(kind_, order_id_));
}

Result<ClaimOutcome> AiOrderClaim::Take() {
  const int64_t now = ctx_.clock.Now();
  auto won = store::MoveAiOrder(ctx_.db, kind_, order_id_, models::ClaimAiOrder(kind_), now);
  if (!won) return won.failure();
  if (*won) {
    if (Status noted = ctx_.kv.SetEx(NoteKey(kind_, order_id_), task_id_, kNoteLifetimeS); !noted)
      spdlog::warn("AI订单{} 运行标记写入失败: {}", order_id_, noted.error());
    noted_ = true;
    return ClaimOutcome::Won;
  }
  auto status = store::AiOrderStatusNow(ctx_.db, kind_, order_id_);
  if (!status) return status.failure();
  if (!*status || **status != models::AiOrderRunning(kind_)) return ClaimOutcome::Settled;
  auto note = ctx_.kv.Get(NoteKey(kind_, order_id_));
  if (!note) return note.failure();
  if (*note && **note != task_id_) return ClaimOutcome::RunningElsewhere;
  auto interrupted = store::FinishAiOrder(ctx_.db, kind_, order_id_, models::InterruptAiOrder(kind_),
                                          models::UnfinishedOutcome(models::kAiOrderInterruptedReason), now);
  if (!interrupted) return interrupted.failure();
  return *interrupted ? ClaimOutcome::Interrupted : ClaimOutcome::Settled;
}

Result<bool> AiOrderClaim::Finish(int to, const models::AiOrderOutcome& outcome) {
  return store::FinishAiOrder(ctx_.db, kind_, order_id_, {models::AiOrderRunning(kind_), to}, outcome,
                              ctx_.clock.Now());
}

}  // namespace quvix::handlers
