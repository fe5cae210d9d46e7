// Pause, resume and cancel of the local-upload pipeline, and its running state.
#include <functional>
#include <mutex>

#include "command/redis_keys.h"
#include "main/app.h"
#include "main/method_args.h"
#include "platform/queue/inspector.h"
#include "sse/progress.h"
#include "tasks/task_types.h"
#include "tools/queue_control.h"
#include "tools/shop_accounts.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

const std::string kUploadQueue(tasks::kTypeUploadImage);
const std::string kPublishQueue(tasks::kTypePublicProduct);

// Runs the steps in order; the first failure answers with its message and the error.
json RunSteps(std::initializer_list<std::pair<const char*, std::function<Status()>>> steps, const char* success) {
  for (const auto& [failure_message, step] : steps)
    if (Status s = step(); !s) return Failed(failure_message + s.error());
  return Succeeded(success);
}

// Tasks the two local-upload queues still hold: waiting, scheduled, running or to retry. A queue
// never used yet holds none.
int64_t TasksLeft(platform::Kv& kv) {
  int64_t left = 0;
  for (const std::string& queue : {kUploadQueue, kPublishQueue})
    if (auto info = platform::queue::Inspector(kv).GetQueueInfo(queue))
      left += info->pending + info->active + info->scheduled + info->retry;
  return left;
}

json CancelLocalUpTask(App& app, const MethodArgs&) {
  auto& kv = app.ctx.kv;
  const int64_t left = TasksLeft(kv);
  json answer = RunSteps({{"取消上传任务失败", [&] { return tools::ClearQueue(kv, kUploadQueue); }},
                          {"取消发布任务失败", [&] { return tools::ClearQueue(kv, kPublishQueue); }}},
                         "操作成功：请等待10秒，任务将自动取消");
  // The log's last word is then the cancel, not an older promise to resume.
  if (answer["status"] == 1)
    sse::PushProgress(
        kv, "[LOCALUP]---任务已取消,清除待执行任务" + std::to_string(left) + "个;未处理的产品可在失败列表重新上架");
  return answer;
}

json PauselLocalUpTask(App& app, const MethodArgs&) {
  auto& kv = app.ctx.kv;
  return RunSteps({{"暂停上传任务失败", [&] { return tools::PauseQueue(kv, kUploadQueue); }},
                   {"暂停发布任务失败", [&] { return tools::PauseQueue(kv, kPublishQueue); }}},
                  "操作成功：请等待5秒，任务将自动暂停");
}

json ResumeLocalUpTask(App& app, const MethodArgs&) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed("请先启用要发品的店铺");
  auto& kv = app.ctx.kv;
  // Two clicks at once would re-plan the same tasks twice: one resume at a time, and one that
  // finds the uploads already running has nothing to re-plan (workers would take tasks midway).
  static std::mutex resuming;
  std::lock_guard one_at_a_time(resuming);
  if (tools::GetQueueRunningStatus(kv, kUploadQueue)) return Failed("任务没有处于暂停状态,无需恢复");
  // The uploads are re-planned while their queue is still paused, so no worker takes one midway.
  json answer = RunSteps(
      {{"恢复发布任务失败", [&] { return tools::ResumeQueue_common(kv, kPublishQueue); }},
       {"恢复图片上传任务失败1", [&] { return tools::ResumeQueue_image(app.ctx, kUploadQueue, shop.shop_id); }},
       {"恢复图片上传任务失败2", [&] { return tools::ResumeQueue_common(kv, kUploadQueue); }}},
      "操作成功：请等待15秒，任务将自动恢复执行");
  if (answer["status"] == 1) sse::PushProgress(kv, "[LOCALUP]---请等待,任务即将在15s后恢复执行--");
  return answer;
}

json LoadQueStatusData(App& app, const MethodArgs&) {
  const bool running = tools::GetQueueRunningStatus(app.ctx.kv, kUploadQueue);
  auto last_run = app.ctx.kv.HGet(command::kCommonIniHash, "last_run_time");
  if (!last_run) return Failed("读取失败");
  json answer = Succeeded("读取成功");
  // running only says "not paused"; paused and tasks_left let the page tell paused, running and idle apart.
  auto paused = platform::queue::Inspector(app.ctx.kv).IsPaused(kUploadQueue);
  answer["data"] = {{"running", running},
                    {"lastRunTime", last_run->value_or("")},
                    {"paused", paused && *paused},
                    {"tasks_left", TasksLeft(app.ctx.kv)}};
  return answer;
}

}  // namespace

void RegisterQueueControlMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry,
             {
                 {"CancelLocalUpTask", CancelLocalUpTask},
                 {"PauselLocalUpTask", PauselLocalUpTask},
                 {"ResumeLocalUpTask", ResumeLocalUpTask},
                 {"LoadQueStatusData", LoadQueStatusData},
             });
}

}  // namespace quvix::app
