// Processors looked up by task type name.
#include "platform/queue/registry.h"

namespace quvix::platform::queue {

void Registry::Register(std::string type, Processor processor) { processors_[std::move(type)] = std::move(processor); }

const Processor* Registry::Find(std::string_view type) const {
  auto it = processors_.find(type);
  return it == processors_.end() ? nullptr : &it->second;
}

}  // namespace quvix::platform::queue
