// Processors looked up by task type name.
#include "platform/queue/registry.h"

#include <algorithm>

namespace quvix::platform::queue {

// Keeps a task type in one of two maps, single or batch: registering it in one erases it from the
// other, so the latest registration decides how it runs. Lookups return pointers into the maps,
// null for an unknown type, which dangle once that entry is erased.
void Registry::Register(std::string type, Processor processor) {
  batches_.erase(type);
  processors_[std::move(type)] = std::move(processor);
}

void Registry::RegisterBatch(std::string type, size_t most, BatchProcessor processor) {
  processors_.erase(type);
  batches_[std::move(type)] = BatchEntry{std::max<size_t>(1, most), std::move(processor)};
}

const Processor* Registry::Find(std::string_view type) const {
  auto it = processors_.find(type);
  return it == processors_.end() ? nullptr : &it->second;
}

const BatchEntry* Registry::FindBatch(std::string_view type) const {
  auto it = batches_.find(type);
  return it == batches_.end() ? nullptr : &it->second;
}

std::vector<std::pair<std::string, size_t>> Registry::BatchLimits() const {
  std::vector<std::pair<std::string, size_t>> limits;
  // A `most` of 8 is listed as 7; a `most` of 1 is left out.
  for (const auto& [type, entry] : batches_)
    if (entry.most > 1) limits.emplace_back(type, entry.most - 1);
  return limits;
}

}  // namespace quvix::platform::queue
