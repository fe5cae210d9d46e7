#pragma once
// What a processor answers: a Status, or its last step handed to the queue. That step is a Redis
// script run in the same round trip as the task's success and the take of the next task, so a task
// whose work ends in Redis costs one wait there instead of two.
#include <functional>
#include <optional>

#include "platform/kv.h"
#include "platform/result.h"

namespace quvix::platform::queue {

// The script is given one key more than `call` names, last (KEYS[#KEYS]): it creates that key,
// with a short expiry, when the task may end with it, and the queue then ends the task. Without
// it the task stays leased, and the verdict of `then` is recorded as any processor's. `then`
// always runs, with the script's reply (or why it could not run) and whether the task has ended.
struct FinishingStep {
  Script* script = nullptr;
  Kv::EvalArgs call;
  std::function<Status(const Result<Reply>& reply, bool ended)> then;
};

struct Outcome {
  Outcome(Status s) : status(std::move(s)) {}  // NOLINT: a processor's Status is its outcome
  Outcome(Error e) : status(std::move(e)) {}   // NOLINT
  explicit Outcome(FinishingStep step) : finishing(std::move(step)) {}

  Status status;
  std::optional<FinishingStep> finishing;  // when set, `status` is ok
};

// The step run here, outside any queue (a caller holding no lease): its verdict.
Status FinishHere(Kv& kv, Outcome outcome);

}  // namespace quvix::platform::queue
