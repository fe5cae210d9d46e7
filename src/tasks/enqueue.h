#pragma once
// One call per producer: encode the payload, build the task, enqueue it. On failure the step
// tells which of the three went wrong (the bound methods answer "插入队列出错1/2/3").
#include <span>
#include <string>

#include "models/payloads.h"
#include "platform/queue/client.h"

namespace quvix::tasks {

enum class EnqueueStep { None = 0, Encode = 1, Build = 2, Enqueue = 3 };

struct EnqueueOutcome {
  EnqueueStep failed = EnqueueStep::None;
  std::string error;
  std::string task_id;
  bool ok() const { return failed == EnqueueStep::None; }
};

EnqueueOutcome Enqueue(platform::queue::Client& client, const models::UploadImgPayload& payload,
                       const platform::queue::EnqueueOptions& options);
EnqueueOutcome Enqueue(platform::queue::Client& client, const models::PublicProductPayload& payload,
                       const platform::queue::EnqueueOptions& options);
EnqueueOutcome Enqueue(platform::queue::Client& client, const models::PublicProductBoxPayload& payload,
                       const platform::queue::EnqueueOptions& options);
EnqueueOutcome Enqueue(platform::queue::Client& client, const models::TxtTitlePayload& payload,
                       const platform::queue::EnqueueOptions& options);
EnqueueOutcome Enqueue(platform::queue::Client& client, const models::AiImagePayload& payload,
                       const platform::queue::EnqueueOptions& options);
EnqueueOutcome Enqueue(platform::queue::Client& client, const models::DelImagePayload& payload,
                       const platform::queue::EnqueueOptions& options);

// The draft-list pages of one batch, from first_page; says how many of how many were queued.
struct QueuedCount {
  size_t queued = 0;
  size_t planned = 0;
};
QueuedCount EnqueueDraftPageBatch(platform::queue::Client& client, int64_t shop_id, int shop_type, int first_page,
                                  int total_pages);

// A batch's photo uploads in few round trips; nothing is queued when a payload cannot be encoded.
struct PlannedUpload {
  models::UploadImgPayload payload;
  platform::queue::EnqueueOptions options;
};
EnqueueOutcome EnqueueAll(platform::queue::Client& client, std::span<const PlannedUpload> uploads);
// As above, sent on `stream`: queued only once the stream finishes without error.
EnqueueOutcome EnqueueAll(platform::queue::Client& client, platform::KvStream& stream,
                          std::span<const PlannedUpload> uploads);

}  // namespace quvix::tasks
