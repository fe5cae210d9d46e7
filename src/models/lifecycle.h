#pragma once
// The states of a local-upload product and of its photos, and every move between them. Other
// modules ask here instead of writing status numbers, so the draft and non-draft pairs stay in step.
//
//   product (fa_producttask.status; draft mode in brackets)
//
//     intake ─► waiting 0 (10) ──all photos uploaded──► queued 2 (12) ──claim──► sending 4 (14)
//                  ▲                                        ▲                      │
//                  │                          nothing left ─┘   ERP accepts ──► done 1 (11)
//                  │                                            ERP refuses ──► queued 2 (12)
//                  │                                            no answer   ──► unknown 5 (15)
//                  └─ re-publish (failed list): waiting and queued rows; an unknown row only when
//                     the seller chooses it alone (after checking the ERP); never a sending row
//
//   photo (fa_imagetask.status)
//
//     intake ─► waiting 0 ──uploaded──► uploaded 1
//                  └────refused or out of retries──► failed 3 (its product stays waiting)
#include <cstdint>
#include <optional>
#include <vector>

namespace quvix::models {

inline constexpr int kProductWaiting = 0;
inline constexpr int kProductPublished = 1;
inline constexpr int kProductQueued = 2;
inline constexpr int kProductSending = 4;
inline constexpr int kProductUnknown = 5;
inline constexpr int kProductDraftWaiting = 10;
inline constexpr int kProductDrafted = 11;
inline constexpr int kProductDraftQueued = 12;
inline constexpr int kProductDraftSending = 14;
inline constexpr int kProductDraftUnknown = 15;

inline constexpr int kImageWaiting = 0;
inline constexpr int kImageUploaded = 1;
inline constexpr int kImageFailed = 3;

enum class ProductStage { Waiting, Queued, Sending, Unknown, Done };

// The status of a stage in publish or draft mode.
int ProductStatus(ProductStage stage, bool draft);
// The stage a status stands for; nothing for a number no product is ever given.
std::optional<ProductStage> StageOf(int64_t status);
bool IsDraftStatus(int64_t status);

// Not published yet, in the given mode: what the failed list shows.
std::vector<int> UnpublishedStatuses(bool draft);

// How a re-publish was asked for: the seller's choice of one row, or a bulk action.
enum class RepublishChoice { Bulk, ChosenAlone };
// Where a re-publish puts a product back: waiting of its own mode; nothing when it is done, on its
// way to the ERP, or of unknown outcome and not chosen alone.
std::optional<int> RepublishStatus(int64_t status, RepublishChoice choice = RepublishChoice::Bulk);

// A conditional move: it happens only when the row is still at `from`, and the caller that
// changed the row is the one that won it.
struct ProductMove {
  int from;
  int to;
};
// Waiting → queued: taken once a group's last photo is in, before its publish task exists; undone
// (to → from) when the task cannot be queued.
ProductMove QueueForPublish(bool draft);
// Queued → sending: taken before the listing is posted, so no second post starts beside it.
ProductMove ClaimForSending(bool draft);
// Sending → the verdict's stage (queued for nothing sent or refused, done, unknown).
ProductMove SendingTo(ProductStage stage, bool draft);

// A draft goods box row (fa_productbox.status) at its last step: the post to the ERP.
//
//   new 0 / failed 2 / queued 3 ──claim──► sending 4 ──ERP accepts──► published 1
//                                              ├──refused or nothing left──► failed 2
//                                              └──no answer──► unknown 5
//   A bulk "start" re-queues new and failed rows only; an unknown row (and a sending row whose
//   post is no longer running) goes back to queued only when the seller chooses it alone.
inline constexpr int kDraftRowNew = 0;
inline constexpr int kDraftRowPublished = 1;
inline constexpr int kDraftRowFailed = 2;
inline constexpr int kDraftRowQueued = 3;
inline constexpr int kDraftRowSending = 4;
inline constexpr int kDraftRowUnknown = 5;

// The statuses a row may be claimed from for its post.
std::vector<int> DraftRowClaimableStatuses();
// Whether a start of the publish step may queue a row at this status.
bool DraftRowMayRequeue(int64_t status, RepublishChoice choice);

}  // namespace quvix::models

namespace quvix::models {

// An AI order (fa_title_order, fa_image_ai_order) around its one paid provider call.
//
//   waiting 0 ──claim──► running (title 3, image 2) ──answer recorded──► done 1
//      ▲                     │                          └──► failed (title 2; image 3 fetch, 10 submit)
//      │                     └── delivered again after the program ended mid-call ──► interrupted 6
//      └── re-run by the seller: waiting, failed and interrupted orders; never a running or done one
//   No delivery calls the provider for an order it did not move out of waiting itself.
enum class AiOrderKind { Title, Image };

inline constexpr int kAiOrderWaiting = 0;
inline constexpr int kAiOrderDone = 1;
inline constexpr int kAiOrderInterrupted = 6;
inline constexpr int kTitleOrderFailed = 2;
inline constexpr int kTitleOrderRunning = 3;
inline constexpr int kImageOrderRunning = 2;
inline constexpr int kImageOrderFetchFailed = 3;
inline constexpr int kImageOrderSubmitFailed = 10;

// What an interrupted order says about itself.
inline constexpr const char* kAiOrderInterruptedReason = "上次运行在调用接口时中断,请确认后手动重新生成";

int AiOrderRunning(AiOrderKind kind);
// Waiting → running: taken before the provider is called.
ProductMove ClaimAiOrder(AiOrderKind kind);
// Running → interrupted: a run that ended without recording its answer.
ProductMove InterruptAiOrder(AiOrderKind kind);
// The statuses a seller's re-run may put back to waiting.
std::vector<int> AiOrderRerunnableStatuses(AiOrderKind kind);

}  // namespace quvix::models
