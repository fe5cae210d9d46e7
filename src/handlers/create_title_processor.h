#pragma once
// The create_title processor: one AI title order, written by a text model from its source title
// or by a vision model from its photo; the result or the reason it failed goes into the order.
// The order is claimed before the model is asked, so no delivery asks twice.
#include <cstdint>
#include <string>

#include "command/context.h"
#include "handlers/ai_order_claim.h"
#include "models/ai_records.h"
#include "platform/queue/task.h"
#include "platform/result.h"
#include "tools/ai_channel.h"

namespace quvix::handlers {

// A title this long (bytes) or longer is kept but the order fails: listings cannot carry it.
inline constexpr size_t kTitleByteLimit = 250;

class CreateTitleProcessor {
 public:
  explicit CreateTitleProcessor(const command::Context& ctx) : ctx_(ctx) {}

  // Always succeeds: title tasks are never run again by the queue.
  Status ProcessTask(const platform::queue::Task& task) const;

 private:
  // The job row, the channel and its key, then the model's answer.
  Result<std::string> Title(const models::TitleOrder& order, bool from_text, std::string& key) const;
  Result<std::string> PhotoTitle(const models::TitleOrder& order, const models::AiJob& job,
                                 const tools::AiChannel& channel) const;
  // Done, or failed with the reason (or the over-long title) in title_cn_end and a progress line.
  void Finish(AiOrderClaim& claim, const models::TitleOrder& order, const Result<std::string>& title,
              const std::string& key) const;

  command::Context ctx_;
};

}  // namespace quvix::handlers
