// How each producer enqueues: delays and retry limits.
#include "tasks/enqueue_options.h"

#include <algorithm>
#include <chrono>

namespace quvix::tasks {

namespace {

// Turns each producer's rule into a delay and a retry limit. The functions that return options
// work out their seconds, some through a separate delay function, and hand them to one helper,
// which raises a negative delay to 0. The page functions split a draft list into pages and
// batches, and their limits must agree with each other for one batch to follow the last.
EnqueueOptions After(int64_t seconds, int max_retry) {
  EnqueueOptions options;
  options.delay = std::chrono::seconds(std::max<int64_t>(seconds, 0));
  options.max_retry = max_retry;
  return options;
}

constexpr int kDefaultRetry = platform::queue::kDefaultMaxRetry;

}  // namespace

int64_t UploadBatchDelaySeconds(int publish_speed, int group_index) {
  // 64-bit, so the product below is not computed in int. Speed 0 and group 3 give 18 seconds;
  // group 0 gives none.
  const int64_t speed = publish_speed <= 0 ? 6 : publish_speed;
  return speed * group_index;
}

EnqueueOptions UploadBatchOptions(int publish_speed, int group_index) {
  return After(UploadBatchDelaySeconds(publish_speed, group_index), kUploadRetries);
}

int64_t UploadResubmitDelaySeconds(int publish_speed, int position) {
  // The step is not even: speed 10 at position 2 waits 26 seconds, speed 11 only 22.
  const int64_t t = publish_speed <= 10 ? 13 : publish_speed;
  return t * position;
}

EnqueueOptions UploadResubmitOptions(int publish_speed, int position) {
  return After(UploadResubmitDelaySeconds(publish_speed, position), kUploadRetries);
}

int64_t UploadReplanDelaySeconds(int publish_speed, int group_rank) {
  const int64_t g = publish_speed <= 10 ? 15 : publish_speed;
  // The 5 seconds are added once, not per rank: speed 8 at rank 1 gives 15 + 5 = 20.
  return g * group_rank + 5;
}

EnqueueOptions UploadReplanOptions(int publish_speed, int group_rank, int retry_limit) {
  return After(UploadReplanDelaySeconds(publish_speed, group_rank), std::max(retry_limit, 0));
}

EnqueueOptions PublicProductOptions() { return After(0, kDefaultRetry); }
EnqueueOptions DelImageOptions() { return After(0, kDefaultRetry); }

int DraftPageCount(int64_t total_goods) {
  if (total_goods <= 0) return 0;
  // Adding 299 rounds up: 300 goods give 1 page, 301 give 2.
  return static_cast<int>((total_goods + 299) / 300);
}

EnqueueOptions DraftPageOptions(int page, int first_page) {
  return After(int64_t{page - first_page + 1} * 3, kDefaultRetry);
}
int DraftBatchEnd(int first_page, int total_pages) {
  // The last batch is cut short: from page 21 of 23 this gives 23, not 30.
  return std::min(total_pages, first_page + kDraftPagesPerBatch - 1);
}
// Holds for batches starting at 1, 11, 21 and so on. A short last batch has no ending page here:
// 23 of 23 gives false.
bool EndsDraftBatch(int page) { return page > 0 && page % kDraftPagesPerBatch == 0; }
EnqueueOptions DraftStepOptions() { return After(0, 0); }
EnqueueOptions DraftManualOptions() { return After(0, kDefaultRetry); }
EnqueueOptions TitleJobOptions() { return After(8, 0); }
EnqueueOptions ImageJobOptions() { return After(10, 0); }

}  // namespace quvix::tasks
