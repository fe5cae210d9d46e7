// The product state table (see lifecycle.h for the diagram).
#include "models/lifecycle.h"

namespace quvix::models {

namespace {

// Translates between product stages and the status numbers of publish and draft mode through one
// table, and builds the product moves from it. Nothing here touches a row: callers get a from/to
// pair or a list of statuses and apply it themselves. Draft box rows and AI orders use their own
// constants because the same number differs in meaning: 2 is a queued product, a failed draft row,
// a failed title order and a running image order.
struct StagePair {
  ProductStage stage;
  int publish;
  int draft;
};

constexpr StagePair kStages[] = {
    {ProductStage::Waiting, kProductWaiting, kProductDraftWaiting},
    {ProductStage::Queued, kProductQueued, kProductDraftQueued},
    {ProductStage::Sending, kProductSending, kProductDraftSending},
    {ProductStage::Unknown, kProductUnknown, kProductDraftUnknown},
    {ProductStage::Done, kProductPublished, kProductDrafted},
};

}  // namespace

int ProductStatus(ProductStage stage, bool draft) {
  for (const StagePair& pair : kStages)
    if (pair.stage == stage) return draft ? pair.draft : pair.publish;
  // Reached only by a stage the table lacks, so a new stage needs its row there.
  return kProductWaiting;
}

// Both columns are searched, so 2 and 12 give Queued, while 3 gives nothing.
std::optional<ProductStage> StageOf(int64_t status) {
  for (const StagePair& pair : kStages)
    if (status == pair.publish || status == pair.draft) return pair.stage;
  return std::nullopt;
}

bool IsDraftStatus(int64_t status) {
  for (const StagePair& pair : kStages)
    if (status == pair.draft) return true;
  return false;
}

std::vector<int> UnpublishedStatuses(bool draft) {
  std::vector<int> statuses;
  for (const StagePair& pair : kStages)
    if (pair.stage != ProductStage::Done) statuses.push_back(draft ? pair.draft : pair.publish);
  return statuses;
}

// In bulk, 12 gives 10 and 15 gives nothing; chosen alone, 15 also gives 10.
std::optional<int> RepublishStatus(int64_t status, RepublishChoice choice) {
  const auto stage = StageOf(status);
  if (!stage) return std::nullopt;
  switch (*stage) {
    case ProductStage::Waiting:
    case ProductStage::Queued: break;
    case ProductStage::Unknown:
      if (choice == RepublishChoice::ChosenAlone) break;
      return std::nullopt;
    case ProductStage::Sending:
    case ProductStage::Done: return std::nullopt;
  }
  // The mode is read from the old status, so a draft product stays a draft.
  return ProductStatus(ProductStage::Waiting, IsDraftStatus(status));
}

ProductMove QueueForPublish(bool draft) {
  return {ProductStatus(ProductStage::Waiting, draft), ProductStatus(ProductStage::Queued, draft)};
}

ProductMove ClaimForSending(bool draft) {
  return {ProductStatus(ProductStage::Queued, draft), ProductStatus(ProductStage::Sending, draft)};
}

// A refused draft, for example, moves with SendingTo(Queued, true), which is 14 to 12.
ProductMove SendingTo(ProductStage stage, bool draft) {
  return {ProductStatus(ProductStage::Sending, draft), ProductStatus(stage, draft)};
}

std::vector<int> DraftRowClaimableStatuses() { return {kDraftRowNew, kDraftRowFailed, kDraftRowQueued}; }

bool DraftRowMayRequeue(int64_t status, RepublishChoice choice) {
  switch (status) {
    case kDraftRowNew:
    case kDraftRowFailed:
    case kDraftRowQueued: return true;
    case kDraftRowUnknown: return choice == RepublishChoice::ChosenAlone;
    // Published and sending rows end here, whatever the choice.
    default: return false;
  }
}

}  // namespace quvix::models

namespace quvix::models {

int AiOrderRunning(AiOrderKind kind) { return kind == AiOrderKind::Title ? kTitleOrderRunning : kImageOrderRunning; }

ProductMove ClaimAiOrder(AiOrderKind kind) { return {kAiOrderWaiting, AiOrderRunning(kind)}; }

ProductMove InterruptAiOrder(AiOrderKind kind) { return {AiOrderRunning(kind), kAiOrderInterrupted}; }

// The kind must match the order's table: 2 is a failed title order but a running image order,
// which must not be rerun.
std::vector<int> AiOrderRerunnableStatuses(AiOrderKind kind) {
  if (kind == AiOrderKind::Title) return {kAiOrderWaiting, kTitleOrderFailed, kAiOrderInterrupted};
  return {kAiOrderWaiting, kImageOrderFetchFailed, kImageOrderSubmitFailed, kAiOrderInterrupted};
}

}  // namespace quvix::models
