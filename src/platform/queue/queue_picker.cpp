// Weighted, not strict, priority: the order in which a free worker tries the queues.
#include "platform/queue/queue_picker.h"

#include <algorithm>
#include <utility>

namespace quvix::platform::queue {

QueuePicker::QueuePicker(std::vector<int> weights) {
  for (int w : weights) weights_.push_back(std::max(1, w));
}

std::vector<size_t> QueuePicker::Order(std::mt19937_64& random) const {
  // Sorting by Exp(1) / weight draws places one by one in proportion to the remaining weights,
  // and any subset of queues keeps that property on its own.
  std::exponential_distribution<double> exp1(1.0);
  std::vector<std::pair<double, size_t>> keyed;
  keyed.reserve(weights_.size());
  for (size_t i = 0; i < weights_.size(); ++i) keyed.emplace_back(exp1(random) / weights_[i], i);
  std::sort(keyed.begin(), keyed.end());
  std::vector<size_t> order;
  order.reserve(keyed.size());
  for (const auto& [key, index] : keyed) order.push_back(index);
  return order;
}

}  // namespace quvix::platform::queue
