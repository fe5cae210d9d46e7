// How each producer enqueues: the delays and retry limits of every producer, edge cases included.
#include <gtest/gtest.h>

#include <functional>

#include "tasks/enqueue_options.h"

namespace quvix::tasks {
namespace {

using std::chrono::seconds;

// The options are kept as a function, so the producer runs inside the test body and not while the
// cases are being registered. The delay and the retry limit are the two values that differ between
// producers.
struct OptionsCase {
  const char* name;
  std::function<EnqueueOptions()> options;
  seconds delay;
  int max_retry;
};

// Keeps failure output readable, since a std::function has no useful printed form.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class TaskEnqueueOptions : public ::testing::TestWithParam<OptionsCase> {};

// Queue and timeout are checked here and not in the table because they must be the same for all
// producers: no queue set, and thirty minutes.
TEST_P(TaskEnqueueOptions, DelayAndRetryLimit) {
  const OptionsCase& c = GetParam();
  const EnqueueOptions o = c.options();
  EXPECT_EQ(o.delay, c.delay);
  EXPECT_EQ(o.max_retry, c.max_retry);
  EXPECT_TRUE(o.queue.empty()) << "the queue is always the type name";
  EXPECT_EQ(o.timeout, std::chrono::minutes(30));
}

// Lets the table give delays as plain seconds and moves the producer call into the case.
OptionsCase Case(const char* name, std::function<EnqueueOptions()> f, int delay_s, int max_retry) {
  return {name, std::move(f), seconds(delay_s), max_retry};
}

// Batch delay is group index times speed, so group 0 starts at once. Resubmission does the same
// with a speed of at least 13. Re-planning counts ranks from 1, raises the speed to at least 15
// and adds 5 seconds: speed 10 at rank 1 gives 15 + 5 = 20, speed 0 at rank 2 gives 30 + 5 = 35.
// Its last argument is the retry limit, kept as given, with a negative one becoming 0. Draft pages
// also count from 1, three seconds apart. The other producers take no arguments and have fixed
// values.
INSTANTIATE_TEST_SUITE_P(
    Producers, TaskEnqueueOptions,
    ::testing::Values(
        // Batch intake: three groups with publish_speed 20, then with 0 (counts as 6).
        Case(
            "batch_speed20_group0", [] { return UploadBatchOptions(20, 0); }, 0, kUploadRetries),
        Case(
            "batch_speed20_group1", [] { return UploadBatchOptions(20, 1); }, 20, kUploadRetries),
        Case(
            "batch_speed20_group2", [] { return UploadBatchOptions(20, 2); }, 40, kUploadRetries),
        Case(
            "batch_speed0_group0", [] { return UploadBatchOptions(0, 0); }, 0, kUploadRetries),
        Case(
            "batch_speed0_group1", [] { return UploadBatchOptions(0, 1); }, 6, kUploadRetries),
        Case(
            "batch_speed0_group2", [] { return UploadBatchOptions(0, 2); }, 12, kUploadRetries),
        // Resubmission: publish_speed 8 is raised to 13; 30 stays.
        Case(
            "resubmit_speed8_first", [] { return UploadResubmitOptions(8, 0); }, 0, kUploadRetries),
        Case(
            "resubmit_speed8_second", [] { return UploadResubmitOptions(8, 1); }, 13, kUploadRetries),
        Case(
            "resubmit_speed8_third", [] { return UploadResubmitOptions(8, 2); }, 26, kUploadRetries),
        Case(
            "resubmit_speed0_second", [] { return UploadResubmitOptions(0, 1); }, 13, kUploadRetries),
        Case(
            "resubmit_speed30_second", [] { return UploadResubmitOptions(30, 1); }, 30, kUploadRetries),
        Case(
            "resubmit_speed30_third", [] { return UploadResubmitOptions(30, 2); }, 60, kUploadRetries),
        // Re-planning on resume with publish_speed 30: ranks 1, 2, 3 of groups 0, 3, 7.
        Case(
            "replan_speed30_rank1", [] { return UploadReplanOptions(30, 1, 0); }, 35, 0),
        Case(
            "replan_speed30_rank2", [] { return UploadReplanOptions(30, 2, 0); }, 65, 0),
        Case(
            "replan_speed30_rank3", [] { return UploadReplanOptions(30, 3, 0); }, 95, 0),
        Case(
            "replan_speed10_rank1", [] { return UploadReplanOptions(10, 1, 0); }, 20, 0),
        Case(
            "replan_speed0_rank2", [] { return UploadReplanOptions(0, 2, 0); }, 35, 0),
        Case(
            "replan_keeps_own_limit", [] { return UploadReplanOptions(30, 1, 4); }, 35, 4),
        Case(
            "replan_negative_limit_is_0", [] { return UploadReplanOptions(30, 1, -1); }, 35, 0),
        // Draft box: 601 goods make three pages, ready after 3, 6 and 9 seconds.
        Case(
            "draft_page1", [] { return DraftPageOptions(1); }, 3, 25),
        Case(
            "draft_page2", [] { return DraftPageOptions(2); }, 6, 25),
        Case(
            "draft_page3", [] { return DraftPageOptions(3); }, 9, 25),
        Case(
            "draft_next_step", [] { return DraftStepOptions(); }, 0, 0),
        Case(
            "draft_chosen_by_hand", [] { return DraftManualOptions(); }, 0, 25),
        Case(
            "publish_after_upload", [] { return PublicProductOptions(); }, 0, 25),
        Case(
            "album_check", [] { return DelImageOptions(); }, 0, 25),
        Case(
            "title_job", [] { return TitleJobOptions(); }, 8, 0),
        Case(
            "image_job", [] { return ImageJobOptions(); }, 10, 0)),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TaskDraftPages, OnePagePerThreeHundredGoodsRoundedUp) {
  // The pairs sit on both sides of each page boundary: 300 goods fit one page and 301 need a
  // second. No goods means no page at all, and 601 goods give the three pages whose delays are
  // listed in the table above.
  const std::vector<std::pair<int64_t, int>> cases = {{0, 0}, {1, 1}, {300, 1}, {301, 2}, {600, 2}, {601, 3}};
  for (const auto& [goods, pages] : cases) EXPECT_EQ(DraftPageCount(goods), pages) << goods << " goods";
}

}  // namespace
}  // namespace quvix::tasks
