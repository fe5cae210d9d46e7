#pragma once
// The create_title processor: one AI title order, written by a text model from its source title
// or by a vision model from its photo; the result or the reason it failed goes into the order.
#include <cstdint>
#include <string>

#include "command/context.h"
#include "tools/ai_channel.h"
#include "platform/queue/task.h"
#include "platform/result.h"
#include "tools/ai_clients/title_prompt.h"

namespace quvix::handlers {

// A title this long (bytes) or longer is kept but the order fails: listings cannot carry it.
inline constexpr size_t kTitleByteLimit = 250;

class CreateTitleProcessor {
 public:
  explicit CreateTitleProcessor(const command::Context& ctx) : ctx_(ctx) {}

  // Always succeeds: title tasks are never run again by the queue.
  Status ProcessTask(const platform::queue::Task& task) const;

 private:
  struct Order {
    int64_t id = 0;
    std::string title_cn;
    int64_t channel_id = 0;
    std::string guid;
    double ratio = 0;
    std::string image_name;
    std::string xinghao;
  };
  struct Job {
    tools::ai::JobPrompt prompt;
    std::string localpath;
  };

  Result<Order> LoadOrder(int64_t id) const;
  Result<Job> LoadJob(const std::string& guid) const;
  // The job row, the channel and its key, then the model's answer.
  Result<std::string> Title(const Order& order, bool from_text) const;
  Result<std::string> TextTitle(const Order& order, const Job& job, const tools::AiChannel& channel) const;
  Result<std::string> PhotoTitle(const Order& order, const Job& job, const tools::AiChannel& channel) const;
  // Done, or failed with the reason (or the over-long title) in title_cn_end and a progress line.
  void Finish(const Order& order, const Result<std::string>& title) const;

  command::Context ctx_;
};

}  // namespace quvix::handlers
