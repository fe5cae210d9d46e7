#pragma once
// The six task types. Every task goes to the queue named after its type.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/queue/task.h"

namespace quvix::tasks {

inline constexpr std::string_view kTypeUploadImage = "upload_image";
inline constexpr std::string_view kTypePublicProduct = "public_product";
inline constexpr std::string_view kTypePublicProductDraft = "public_product_draft";
inline constexpr std::string_view kTypeCreateTitle = "create_title";
inline constexpr std::string_view kTypeCreateImage = "create_image";
inline constexpr std::string_view kTypeDelImage = "del_image";

// Queue name and weight: a free worker picks a non-empty queue in proportion to its weight.
std::vector<std::pair<std::string, int>> QueueWeights();

// Each takes the payload already encoded as JSON and never fails.
platform::queue::Task NewUploadImgTask(std::string payload);
platform::queue::Task NewPublicProductTask(std::string payload);
platform::queue::Task NewPublicProductDraftTask(std::string payload);
platform::queue::Task NewCreateTitleTask(std::string payload);
platform::queue::Task NewCreateImageTask(std::string payload);
platform::queue::Task NewDelImgTask(std::string payload);

}  // namespace quvix::tasks
