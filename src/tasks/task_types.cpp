// The six task types.
#include "tasks/task_types.h"

namespace quvix::tasks {

namespace {
// Builds the queue's tasks: each builder joins one type name to an encoded payload, which is moved
// in without being looked at. Nothing else is set, so the other task fields keep their defaults.
// The weight list names the same six types, which ties each task to a queue.
platform::queue::Task Make(std::string_view type, std::string payload) {
  platform::queue::Task task;
  task.type = std::string(type);
  task.payload = std::move(payload);
  return task;
}
}  // namespace

std::vector<std::pair<std::string, int>> QueueWeights() {
  // The weights add up to 24, so with every queue filled public_product_draft gets about 6 picks
  // in 24 and del_image 2. A new type needs an entry here as well as a builder.
  return {
      {std::string(kTypePublicProductDraft), 6}, {std::string(kTypePublicProduct), 5},
      {std::string(kTypeUploadImage), 5},        {std::string(kTypeCreateTitle), 3},
      {std::string(kTypeCreateImage), 3},        {std::string(kTypeDelImage), 2},
  };
}

platform::queue::Task NewUploadImgTask(std::string payload) { return Make(kTypeUploadImage, std::move(payload)); }
platform::queue::Task NewPublicProductTask(std::string payload) { return Make(kTypePublicProduct, std::move(payload)); }
platform::queue::Task NewPublicProductDraftTask(std::string payload) {
  return Make(kTypePublicProductDraft, std::move(payload));
}
platform::queue::Task NewCreateTitleTask(std::string payload) { return Make(kTypeCreateTitle, std::move(payload)); }
platform::queue::Task NewCreateImageTask(std::string payload) { return Make(kTypeCreateImage, std::move(payload)); }
platform::queue::Task NewDelImgTask(std::string payload) { return Make(kTypeDelImage, std::move(payload)); }

}  // namespace quvix::tasks
