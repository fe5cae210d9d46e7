#pragma once
// The create_image processor: one AI image order's photo and texts go to the image service of its
// channel, and the picture that comes back is saved beside the job's photos.
//
// Order states are models/lifecycle's AI order states; the order is claimed before the service is
// called, so a delivery after a crash mid-call marks it interrupted instead of paying again.
#include <cstdint>
#include <string>

#include "command/context.h"
#include "handlers/ai_order_claim.h"
#include "models/ai_records.h"
#include "models/lifecycle.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::handlers {

inline constexpr int kImageWaiting = models::kAiOrderWaiting;
inline constexpr int kImageDone = models::kAiOrderDone;
inline constexpr int kImageRunning = models::kImageOrderRunning;
inline constexpr int kImageFetchFailed = models::kImageOrderFetchFailed;
inline constexpr int kImageSubmitFailed = models::kImageOrderSubmitFailed;

class CreateImageProcessor {
 public:
  explicit CreateImageProcessor(const command::Context& ctx) : ctx_(ctx) {}

  // Always succeeds for the queue: outcomes are recorded on the order and in progress lines, and
  // image tasks are never retried (a second call would be charged again).
  Status ProcessTask(const platform::queue::Task& task) const;

 private:
  void Run(AiOrderClaim& claim, const models::ImageOrder& order) const;
  // Ends the order in a failed state, with the reason (the key scrubbed) in the order and in a
  // progress line.
  void EndFailed(AiOrderClaim& claim, const models::ImageOrder& order, int status, const std::string& reason,
                 int query_num, const std::string& task_id, const std::string& key) const;

  command::Context ctx_;
};

}  // namespace quvix::handlers
