#pragma once
// The album check worker: an album picture of ours joins the delete list once its listing has
// been published for the shop's del_image_speed seconds.
#include <string>

#include "command/context.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::handlers {

class ClearImgProcessor {
 public:
  explicit ClearImgProcessor(const command::Context& ctx) : ctx_(ctx) {}

  // Always succeeds: a picture not ready yet is queued again by the next album check.
  Status ProcessTask(const platform::queue::Task& task) const;
  void doCheckImageStatus(const std::string& image_url, const std::string& server_image_id) const;

 private:
  const command::Context& ctx_;
};

// Appends the album id to the delete list unless it is on it already; the hash entry is written
// first, so the clean-up always finds it. True when it was appended now.
Result<bool> ListForDeletion(platform::Kv& kv, const std::string& server_image_id, int64_t image_task_id);

}  // namespace quvix::handlers
