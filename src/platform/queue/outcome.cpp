// A finishing step run without a queue.
#include "platform/queue/outcome.h"

#include "platform/queue/task_id.h"

namespace quvix::platform::queue {

Status FinishHere(Kv& kv, Outcome outcome) {
  if (!outcome.finishing) return outcome.status;
  const FinishingStep& step = *outcome.finishing;
  // No lease to end: the permit is read by no one and goes at once.
  const std::string permit = "qx:permit:here:" + NewTaskId();
  Kv::EvalArgs call = step.call;
  call.keys.push_back(permit);
  auto replies = kv.EvalEach({{step.script, &call}});
  const Result<Reply> reply = replies ? std::move(replies->front()) : Result<Reply>(replies.failure());
  (void)kv.Del(permit);
  return step.then(reply, false);
}

}  // namespace quvix::platform::queue
