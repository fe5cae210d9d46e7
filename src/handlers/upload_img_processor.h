#pragma once
// The upload_image processor: one photo of a local-upload batch to the shop's image host, its
// address and size into the image task, and the group's publish task queued once its last photo
// is in.
#include <cstdint>
#include <string>

#include "command/context.h"
#include "models/settings_records.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::handlers {

class UploadImgProcessor {
 public:
  explicit UploadImgProcessor(const command::Context& ctx) : ctx_(ctx) {}

  // Errors only for what the queue should see (the image task or the group unreadable, Redis
  // failing the counter or the lock); upload problems go to the row and the progress lines.
  Status ProcessTask(const platform::queue::Task& task) const;

 private:
  struct UploadJob {
    int64_t shop_id = 0;
    std::string quote_id;
    int64_t group_id = 0;
    int64_t image_id = 0;
    std::string file_path;
    std::string file_name;
    std::string model_number;
    bool draft_mode = false;
    std::string guid;  // the upload token: a re-delivered task counts its photo once
  };

  Status doUpload_QiniuCos(const UploadJob& job, const models::CommonIni& ini) const;
  Status doUpload_Dianxiaomi(const UploadJob& job) const;
  Status doUpload_JuheCos(const UploadJob& job, const models::CommonIni& ini) const;

  // Row first, then the count: whoever reaches the group's total finds every photo's address stored.
  Status Complete(const UploadJob& job, const std::string& image_url) const;
  Status MarkUploaded(const UploadJob& job, const std::string& image_url) const;
  void MarkFailed(const UploadJob& job) const;
  Result<int64_t> CountStored(const UploadJob& job) const;
  Status QueuePublish(const UploadJob& job) const;

  command::Context ctx_;
};

}  // namespace quvix::handlers
