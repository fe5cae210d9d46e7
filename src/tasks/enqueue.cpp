// One call per producer: encode the payload, build the task, enqueue it.
#include "tasks/enqueue.h"

#include "tasks/task_types.h"

namespace quvix::tasks {

namespace {

using platform::queue::Task;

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

EnqueueOutcome EnqueueAll(platform::queue::Client& client, std::span<const PlannedUpload> uploads) {
  std::vector<platform::queue::PlannedTask> planned;
  planned.reserve(uploads.size());
  for (const PlannedUpload& upload : uploads) {
    auto encoded = models::EncodePayload(upload.payload);
    if (!encoded) return {EnqueueStep::Encode, encoded.error(), {}};
    planned.push_back({NewUploadImgTask(std::move(encoded).value()), upload.options});
  }
  auto enqueued = client.EnqueueAll(planned);
  if (!enqueued) return {EnqueueStep::Enqueue, enqueued.error(), {}};
  return {};
}

}  // namespace quvix::tasks
