#pragma once
// The states of a local-upload product and of its photos, and every move between them. Other
// modules ask here instead of writing status numbers, so the draft and non-draft pairs stay in step.
//
//   product (fa_producttask.status; draft mode in brackets)
//
//     intake ─► waiting 0 (10) ──all photos uploaded──► queued 2 (12) ──ERP accepts──► done 1 (11)
//                  ▲                                        │ refused, failed or outcome unknown
//                  └──────── re-publish (failed list) ◄─────┘  (stays at queued)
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
inline constexpr int kProductDraftWaiting = 10;
inline constexpr int kProductDrafted = 11;
inline constexpr int kProductDraftQueued = 12;

inline constexpr int kImageWaiting = 0;
inline constexpr int kImageUploaded = 1;
inline constexpr int kImageFailed = 3;

enum class ProductStage { Waiting, Queued, Done };

// The status of a stage in publish or draft mode.
int ProductStatus(ProductStage stage, bool draft);
// The stage a status stands for; nothing for a number no product is ever given.
std::optional<ProductStage> StageOf(int64_t status);
bool IsDraftStatus(int64_t status);

// Not published yet (waiting or queued), in the given mode: what the failed list shows.
std::vector<int> UnpublishedStatuses(bool draft);
// Where a re-publish puts a product back: waiting of its own mode; nothing when it is done.
std::optional<int> RepublishStatus(int64_t status);

}  // namespace quvix::models
