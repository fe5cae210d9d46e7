#pragma once
// The draft worker: page pulls of the ERP draft box and the three steps each goods box row goes
// through (read the draft, apply templates at the vendor service, upload the listing).
#include "command/context.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::handlers {

class PublicProductDraftProcessor {
 public:
  explicit PublicProductDraftProcessor(const command::Context& ctx) : ctx_(ctx) {}

  // Always succeeds: outcomes live in the goods box row and the progress lines.
  Status ProcessTask(const platform::queue::Task& task) const;

 private:
  const command::Context& ctx_;
};

}  // namespace quvix::handlers
