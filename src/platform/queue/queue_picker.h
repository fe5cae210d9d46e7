#pragma once
// Weighted, not strict, priority: the order in which a free worker tries the queues.
#include <random>
#include <string>
#include <vector>

namespace quvix::platform::queue {

class QueuePicker {
 public:
  // weights: one per queue, each at least 1.
  explicit QueuePicker(std::vector<int> weights);

  // A random order of the queue indexes in which each place is filled in proportion to the
  // weights of the queues left. The first queue of the order that has a task is thus chosen with
  // probability weight / (sum of the weights of the queues that have tasks), whichever they are.
  std::vector<size_t> Order(std::mt19937_64& random) const;

 private:
  std::vector<double> weights_;
};

}  // namespace quvix::platform::queue
