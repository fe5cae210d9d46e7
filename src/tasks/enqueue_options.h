#pragma once
// How each producer enqueues: delays and retry limits. Delays are whole seconds.
#include <cstdint>

#include "platform/queue/task.h"

namespace quvix::tasks {

using platform::queue::EnqueueOptions;

// Upload tasks run again only after a transport, database or Redis failure (the worker ends a
// refusal itself), this many times, at the queue's growing delay.
inline constexpr int kUploadRetries = 3;

// Batch intake, one upload per photo: publish_speed seconds (6 when 0) per group before it.
int64_t UploadBatchDelaySeconds(int publish_speed, int group_index);
EnqueueOptions UploadBatchOptions(int publish_speed, int group_index);

// Resubmitted failed products: t seconds per product before it, t = publish_speed raised to 13
// when it is 10 or less (0 included).
int64_t UploadResubmitDelaySeconds(int publish_speed, int position);
EnqueueOptions UploadResubmitOptions(int publish_speed, int position);

// Re-planning on resume: g × rank + 5 seconds, g = publish_speed, or 15 when it is 10 or less;
// ranks count from 1. Keeps the task's own retry limit (0 if negative).
int64_t UploadReplanDelaySeconds(int publish_speed, int group_rank);
EnqueueOptions UploadReplanOptions(int publish_speed, int group_rank, int retry_limit);

// A group's publish task, queued by the upload worker: at once, default retries.
EnqueueOptions PublicProductOptions();

// Album picture checks: at once, default retries.
EnqueueOptions DelImageOptions();

// Draft-box page pulls: one task per 300 goods (rounded up), queued a batch of pages at a time;
// page p of a batch starting at first_page is ready after (p - first_page + 1) × 3 seconds.
inline constexpr int kDraftPagesPerBatch = 10;
int DraftPageCount(int64_t total_goods);
EnqueueOptions DraftPageOptions(int page, int first_page = 1);
// The last page of the batch that starts at first_page.
int DraftBatchEnd(int first_page, int total_pages);
// Whether a page ends its batch, so its task queues the next one.
bool EndsDraftBatch(int page);

// A draft goods carried on to its next step by the draft worker, or resumed at its step by hand:
// at once, no retries.
EnqueueOptions DraftStepOptions();
// Templates applied to, or publishing of, goods chosen by hand: at once, default retries.
EnqueueOptions DraftManualOptions();

// AI title jobs: after 8 seconds, no retries. AI image jobs: after 10 seconds, no retries.
EnqueueOptions TitleJobOptions();
EnqueueOptions ImageJobOptions();

}  // namespace quvix::tasks
