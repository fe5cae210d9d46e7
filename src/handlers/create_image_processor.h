#pragma once
// The create_image processor: one AI image order's photo and texts go to the image service of its
// channel, and the picture that comes back is saved beside the job's photos.
//
// Order status: 0 waiting, 2 in progress, 1 done (title_cn holds the saved picture), 3 the picture
// could not be fetched, decoded or saved, 10 the service refused or could not be reached.
#include <cstdint>
#include <string>

#include "command/context.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::handlers {

inline constexpr int kImageWaiting = 0;
inline constexpr int kImageDone = 1;
inline constexpr int kImageRunning = 2;
inline constexpr int kImageFetchFailed = 3;
inline constexpr int kImageSubmitFailed = 10;

class CreateImageProcessor {
 public:
  explicit CreateImageProcessor(const command::Context& ctx) : ctx_(ctx) {}

  // Always succeeds for the queue: outcomes are recorded on the order and in progress lines, and
  // image tasks are never retried (a second call would be charged again).
  Status ProcessTask(const platform::queue::Task& task) const;

 private:
  struct Order {
    int64_t id = 0;
    int status = 0;
    std::string goods_title;
    std::string xinghao;
    std::string image_name;
    int64_t channel_id = 0;
    int width = 0;
    int height = 0;
    std::string prompt;
    std::string localpath;
  };
  Result<Order> LoadOrder(int64_t id) const;
  void Run(const Order& order) const;
  // Ends the order in a failed state, with the reason (the key scrubbed) in a progress line.
  void EndFailed(const Order& order, int status, const std::string& reason, int query_num, const std::string& task_id,
            const std::string& key) const;

  command::Context ctx_;
};

}  // namespace quvix::handlers
