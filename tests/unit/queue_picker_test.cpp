// The weighted queue order: the first queue that has work wins in proportion to its weight among
// the queues that have work, whichever they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "platform/queue/queue_picker.h"

namespace quvix::platform::queue {
namespace {

// A queue is known by its index in weights, and with_work uses the same indexes. At least one
// queue must have work, since the test dereferences the first match.
struct PickCase {
  const char* name;
  std::vector<int> weights;
  std::set<size_t> with_work;  // queues that have tasks
};

// GoogleTest finds this by argument lookup and shows the case name instead of raw bytes.
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class QueuePickerShare : public ::testing::TestWithParam<PickCase> {};

TEST_P(QueuePickerShare, FirstQueueWithWorkWinsInProportionToItsWeight) {
  const PickCase& c = GetParam();
  QueuePicker picker(c.weights);
  // A fixed seed repeats the same draws, so the tolerance below cannot fail by chance from run to
  // run.
  std::mt19937_64 random(42);
  constexpr int kDraws = 60000;
  std::vector<int> wins(c.weights.size(), 0);
  for (int i = 0; i < kDraws; ++i) {
    const auto order = picker.Order(random);
    // A set as large as the weights shows that no queue is missing from the order, so the search
    // below finds one.
    ASSERT_EQ(std::set<size_t>(order.begin(), order.end()).size(), c.weights.size());
    auto first = std::find_if(order.begin(), order.end(), [&](size_t q) { return c.with_work.contains(q); });
    ++wins[*first];
  }
  int total_weight = 0;
  for (size_t q : c.with_work) total_weight += c.weights[q];
  for (size_t q = 0; q < c.weights.size(); ++q) {
    // With weights 6,5,5,3,3,2 and work in queues 3 and 5, the shares are 3/5 = 0.6 and 2/5 = 0.4,
    // and 0 elsewhere.
    const double expected = c.with_work.contains(q) ? static_cast<double>(c.weights[q]) / total_weight : 0.0;
    EXPECT_NEAR(static_cast<double>(wins[q]) / kDraws, expected, 0.01) << "queue " << q;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QueuePickerShare,
                         ::testing::Values(PickCase{"two_queues_5_and_1", {5, 1}, {0, 1}},
                                           PickCase{"all_six_queues", {6, 5, 5, 3, 3, 2}, {0, 1, 2, 3, 4, 5}},
                                           PickCase{"only_the_light_ones_have_work", {6, 5, 5, 3, 3, 2}, {3, 5}},
                                           PickCase{"one_queue_with_work", {6, 5, 5, 3, 3, 2}, {4}}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quvix::platform::queue
