// The product state table (see lifecycle.h for the diagram).
#include "models/lifecycle.h"

namespace quvix::models {

namespace {

struct StagePair {
  ProductStage stage;
  int publish;
  int draft;
};

constexpr StagePair kStages[] = {
    {ProductStage::Waiting, kProductWaiting, kProductDraftWaiting},
    {ProductStage::Queued, kProductQueued, kProductDraftQueued},
    {ProductStage::Done, kProductPublished, kProductDrafted},
};

}  // namespace

int ProductStatus(ProductStage stage, bool draft) {
  for (const StagePair& pair : kStages)
    if (pair.stage == stage) return draft ? pair.draft : pair.publish;
  return kProductWaiting;
}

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
  return {ProductStatus(ProductStage::Waiting, draft), ProductStatus(ProductStage::Queued, draft)};
}

std::optional<int> RepublishStatus(int64_t status) {
  const auto stage = StageOf(status);
  if (!stage || *stage == ProductStage::Done) return std::nullopt;
  return ProductStatus(ProductStage::Waiting, IsDraftStatus(status));
}

}  // namespace quvix::models
