// One call per producer: encode the payload, build the task, enqueue it.
#include "tasks/enqueue.h"

#include <spdlog/spdlog.h>

#include "tasks/enqueue_options.h"
#include "tasks/task_types.h"

namespace quvix::tasks {

namespace {

using platform::queue::Task;

// Shared body of the six single-task overloads: the payload is encoded, build wraps the text in a
// task of its type, and the client queues it. The first failure ends the chain and is returned
// with its step, so nothing is sent when encoding fails. Success carries step None, no error text
// and the id the queue gave.
template <typename Payload>
EnqueueOutcome Run(platform::queue::Client& client, const Payload& payload,
                   const platform::queue::EnqueueOptions& options, Task (*build)(std::string)) {
  auto encoded = models::EncodePayload(payload);
  if (!encoded) return {EnqueueStep::Encode, encoded.error(), {}};
  // Building cannot fail; the step exists so callers keep the three messages apart.
  Task task = build(std::move(encoded).value());
  auto enqueued = client.Enqueue(task, options);
  if (!enqueued) return {EnqueueStep::Enqueue, enqueued.error(), {}};
  return {EnqueueStep::None, {}, enqueued->id};
}

}  // namespace

// The payload's C++ type picks the task type in this overload and the ones after it. Every builder
// takes a plain string, so pairing a payload with the wrong builder would still compile and send
// it to another queue.
EnqueueOutcome Enqueue(platform::queue::Client& client, const models::UploadImgPayload& payload,
                       const platform::queue::EnqueueOptions& options) {
  return Run(client, payload, options, NewUploadImgTask);
}
EnqueueOutcome Enqueue(platform::queue::Client& client, const models::PublicProductPayload& payload,
                       const platform::queue::EnqueueOptions& options) {
  return Run(client, payload, options, NewPublicProductTask);
}
EnqueueOutcome Enqueue(platform::queue::Client& client, const models::PublicProductBoxPayload& payload,
                       const platform::queue::EnqueueOptions& options) {
  return Run(client, payload, options, NewPublicProductDraftTask);
}
EnqueueOutcome Enqueue(platform::queue::Client& client, const models::TxtTitlePayload& payload,
                       const platform::queue::EnqueueOptions& options) {
  return Run(client, payload, options, NewCreateTitleTask);
}
EnqueueOutcome Enqueue(platform::queue::Client& client, const models::AiImagePayload& payload,
                       const platform::queue::EnqueueOptions& options) {
  return Run(client, payload, options, NewCreateImageTask);
}
EnqueueOutcome Enqueue(platform::queue::Client& client, const models::DelImagePayload& payload,
                       const platform::queue::EnqueueOptions& options) {
  return Run(client, payload, options, NewDelImgTask);
}

// Plans the pages from first_page to DraftBatchEnd: first_page 11 of 23 pages plans 11 to 20. A
// first_page beyond total_pages plans nothing and returns 0 of 0.
QueuedCount EnqueueDraftPageBatch(platform::queue::Client& client, int64_t shop_id, int shop_type, int first_page,
                                  int total_pages) {
  QueuedCount count;
  for (int page = first_page; page <= DraftBatchEnd(first_page, total_pages); ++page) {
    // Counted before the attempt, so a page that fails shows as the gap between planned and
    // queued. The loop goes on after a failure, and later pages still get their task.
    ++count.planned;
    models::PublicProductBoxPayload payload{
        std::string(models::kStepPullOnePageList), shop_id, "", 0, shop_type, page, total_pages};
    // The delay counts from the batch's own first page, so each batch starts again at 3 seconds:
    // page 11 of a batch from 11 waits 3 seconds, page 20 waits 30.
    auto outcome = Enqueue(client, payload, DraftPageOptions(page, first_page));
    if (outcome.ok()) ++count.queued;
    else
      spdlog::error("【PullGoodsList_draft】插入队列出错{} 页{}: {}", static_cast<int>(outcome.failed), page,
                    outcome.error);
  }
  return count;
}

namespace {

// Encodes the whole list before the caller sends any of it; one bad payload drops the list. Order
// is kept, and each upload keeps its own delay and retry limit.
Result<std::vector<platform::queue::PlannedTask>> EncodeUploads(std::span<const PlannedUpload> uploads) {
  std::vector<platform::queue::PlannedTask> planned;
  planned.reserve(uploads.size());
  for (const PlannedUpload& upload : uploads) {
    auto encoded = models::EncodePayload(upload.payload);
    if (!encoded) return encoded.failure();
    planned.push_back({NewUploadImgTask(std::move(encoded).value()), upload.options});
  }
  return planned;
}

}  // namespace

EnqueueOutcome EnqueueAll(platform::queue::Client& client, std::span<const PlannedUpload> uploads) {
  auto planned = EncodeUploads(uploads);
  if (!planned) return {EnqueueStep::Encode, planned.error(), {}};
  auto enqueued = client.EnqueueAll(*planned);
  if (!enqueued) return {EnqueueStep::Enqueue, enqueued.error(), {}};
  // One outcome stands for the whole list, so task_id stays empty on success.
  return {};
}

EnqueueOutcome EnqueueAll(platform::queue::Client& client, platform::KvStream& stream,
                          std::span<const PlannedUpload> uploads) {
  // Encoding ends before the stream is touched, so an encoding failure sends nothing on it.
  auto planned = EncodeUploads(uploads);
  if (!planned) return {EnqueueStep::Encode, planned.error(), {}};
  if (Status sent = client.EnqueueAll(stream, *planned); !sent) return {EnqueueStep::Enqueue, sent.error(), {}};
  return {};
}

}  // namespace quvix::tasks
