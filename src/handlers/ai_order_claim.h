#pragma once
// The claim an AI order's delivery takes before its provider call, shared by the title and image
// processors: only the delivery that moved the order out of waiting calls (and pays) the provider.
#include <cstdint>
#include <string>

#include "command/context.h"
#include "models/ai_records.h"
#include "models/lifecycle.h"
#include "platform/result.h"

namespace quvix::handlers {

enum class ClaimOutcome {
  Won,               // this delivery runs the order
  RunningElsewhere,  // another delivery's run is still going: leave it alone
  Interrupted,       // a run ended mid-call: the order is now interrupted, nothing is called again
  Settled,           // done, failed or interrupted already (or gone): nothing to do
};

class AiOrderClaim {
 public:
  AiOrderClaim(const command::Context& ctx, models::AiOrderKind kind, int64_t order_id, std::string task_id)
      : ctx_(ctx), kind_(kind), order_id_(order_id), task_id_(std::move(task_id)) {}
  // The note of a won claim goes with it.
  ~AiOrderClaim();
  AiOrderClaim(const AiOrderClaim&) = delete;
  AiOrderClaim& operator=(const AiOrderClaim&) = delete;

  Result<ClaimOutcome> Take();
  // Running → `to`, with the outcome: false when the row no longer holds this run's claim.
  Result<bool> Finish(int to, const models::AiOrderOutcome& outcome);

 private:
  command::Context ctx_;
  models::AiOrderKind kind_;
  int64_t order_id_;
  std::string task_id_;
  bool noted_ = false;
};

}  // namespace quvix::handlers
