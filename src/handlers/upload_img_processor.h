#pragma once
// The upload_image processor: photos of a local-upload batch (a few taken together) to the shop's
// image host, each one's address and size into its image task, and the group's publish task queued
// once its last photo is in.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "command/context.h"
#include "models/local_upload.h"
#include "models/settings_records.h"
#include "platform/queue/outcome.h"
#include "platform/queue/task.h"
#include "platform/result.h"
#include "store/photo_store.h"
#include "tools/host_failure.h"

namespace quvix::handlers {

class UploadImgProcessor {
 public:
  explicit UploadImgProcessor(const command::Context& ctx) : ctx_(ctx) {}

  // An error asks the queue to run the task again later: only for a transport, database or
  // Redis failure while the task has retries left. Refusals, and failures once the retries are
  // spent, mark the photo failed with a progress line and end the task.
  Status ProcessTask(const platform::queue::Task& task) const;
  // The same for the queue: a stored photo's count is the task's finishing step, so the queue
  // ends the task in the same round trip when the group still waits for other photos.
  platform::queue::Outcome Process(const platform::queue::Task& task) const;
  // Several photos taken together: one token lookup, one row read and one row write for all, the
  // uploads one after another; an outcome per task, in order.
  std::vector<platform::queue::Outcome> ProcessBatch(std::span<const platform::queue::Task> tasks) const;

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
    bool to_album = false;   // the ERP's album rather than a third-party host
    std::string guid;        // the upload token: a re-delivered task counts its photo once
    std::string batch_date;  // the day the batch's tokens and counters are keyed by
    bool retries_left = false;
    int64_t group_total = 0;  // how many photos the group was written with
    std::string image_size;   // "width|height" from the file's check, "" when unreadable
  };
  // Where the host keeps the photo, and the line that tells the screens so.
  struct Stored {
    std::string address;
    std::string announcement;
  };
  // The stored photo, or nothing when the upload stopped on a missing setting (logged).
  using Upload = tools::HostResult<std::optional<Stored>>;

  // The job a task names; nothing when its payload cannot be read (logged: the task ends).
  std::optional<UploadJob> JobOf(const platform::queue::Task& task) const;
  // Stamps the run time and reads each photo's upload token (empty when there is none); sent
  // before the photos' rows are read and read after them: one wait for both answers.
  Result<platform::KvSent> SendStampAndTokenLookups(const std::vector<UploadJob>& jobs) const;
  static std::vector<Result<std::string>> TokensFrom(Result<platform::KvSent>& sent, size_t photos);
  // One photo from its token and row to its host: the task's outcome when it ends here, or where
  // the host now keeps the photo.
  std::variant<platform::queue::Outcome, Stored> UploadOne(UploadJob& job, const Result<std::string>& token,
                                                           const Result<std::optional<store::PhotoInGroup>>& row) const;
  // `photo` holds the file's bytes as its check read them; they are moved into the request.
  Upload UploadTo(const UploadJob& job, const models::CommonIni& ini, tools::PhotoToSend photo) const;
  Upload doUpload_QiniuCos(const UploadJob& job, const models::CommonIni& ini, tools::PhotoToSend photo) const;
  Upload doUpload_Dianxiaomi(const UploadJob& job, std::string photo) const;
  Upload doUpload_JuheCos(const UploadJob& job, const models::CommonIni& ini, tools::PhotoToSend photo) const;
  // Retry while allowed, else record the photo as failed.
  Status Failed(const UploadJob& job, const tools::HostFailure& failure) const;

  Status MarkFailed(const UploadJob& job) const;
  // Counts the photo once and tells the screens, in one round trip; then the group's publish task
  // is queued when the count reached its total.
  platform::queue::Outcome CountStored(const UploadJob& job, const std::string& announcement) const;
  Status AfterCount(const UploadJob& job, const Result<platform::Reply>& count) const;
  Status QueuePublish(const UploadJob& job) const;

  command::Context ctx_;
};

}  // namespace quvix::handlers
