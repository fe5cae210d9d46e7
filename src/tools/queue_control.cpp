// Pausing, resuming and clearing the local-upload queues, and re-planning waiting uploads.
#include "tools/queue_control.h"

#include <algorithm>
#include <set>
#include <thread>

#include <spdlog/spdlog.h>

#include "command/clock.h"
#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "models/payloads.h"
#include "platform/queue/client.h"
#include "platform/queue/inspector.h"
#include "tasks/enqueue_options.h"

namespace quvix::tools {

namespace {

using platform::queue::Inspector;
using platform::queue::TaskState;

// Also the mark of the last page: ListAll stops at a page that holds fewer tasks.
constexpr int kPageSize = 100;

// Reads the queue's counts once and derives the number of pages from them, so tasks added during
// the reading may not be listed. Failing to read the counts ends the call; a page that fails is
// logged and left out.
Result<std::vector<TaskInfo>> ListAll(platform::Kv& kv, std::string_view queue, TaskState state) {
  Inspector inspector(kv);
  auto info = inspector.GetQueueInfo(queue);
  if (!info) return Fail("获取队列信息失败: " + info.error());
  const int64_t count = state == TaskState::Pending ? info->pending : info->scheduled;
  std::vector<TaskInfo> tasks;
  if (count == 0) return tasks;
  // Rounds up: 250 tasks give (250 + 99) / 100 = 3 pages, and 200 give 2.
  const int pages = static_cast<int>((count + kPageSize - 1) / kPageSize);
  for (int page = 1; page <= pages; ++page) {
    auto listed = inspector.ListTasks(queue, state, page, kPageSize);
    if (!listed) {
      spdlog::warn("获取第 {}/{} 页任务失败: {}", page, pages, listed.error());
      continue;
    }
    tasks.insert(tasks.end(), listed->begin(), listed->end());
    spdlog::info("已获取第 {}/{} 页，本页 {} 个任务", page, pages, listed->size());
    // A short page means nothing follows, so the loop ends without the pause that separates full
    // pages.
    if (listed->size() < kPageSize) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  spdlog::info("总共获取 {} 个任务", tasks.size());
  return tasks;
}

// Turns a decoding failure into nullopt, since both callers only skip or sort such tasks and print
// their own warning.
std::optional<models::UploadImgPayload> DecodeUpload(const TaskInfo& task) {
  auto payload = models::DecodeUploadImgPayload(task.payload);
  if (!payload) return std::nullopt;
  return std::move(payload).value();
}

using DayOfShop = std::pair<std::string, int64_t>;

// A paused batch may sit for longer than its keys live: each re-plan gives them a full day again.
void KeepBatchKeys(platform::Kv& kv, const std::set<DayOfShop>& touched) {
  // The set holds each day and shop once, so a batch of many photos renews its three keys a single
  // time. A failed renewal is logged and the others still run.
  for (const auto& [date, shop] : touched)
    for (const std::string& key : {command::ImgUploadUuidHash(date, shop), command::UploadGoodsHash(date, shop),
                                   command::UploadCountedSet(date, shop)})
      if (auto expired = kv.Expire(key, command::kDayKeyLifetime); !expired)
        spdlog::warn("设置过期时间失败 {}: {}", key, expired.error());
}

// Re-plans one task. A failure is printed: before the delete the task stays with its old token
// (and is skipped by the upload worker); after it the task is gone.
void Replan(const command::Context& ctx, const TaskInfo& task, std::optional<models::UploadImgPayload> payload,
            int publish_speed, int rank, std::set<DayOfShop>& touched) {
  // Used for the log line only; the delay that takes effect comes from UploadReplanOptions below,
  // given the same speed and rank.
  const int64_t delay = tasks::UploadReplanDelaySeconds(publish_speed, rank);
  spdlog::info("任务ID={}, GroupIndex={}, DelaySeconds={}", task.id, payload->group_index, delay);
  // The new token must be in both the payload and the hash. The old task keeps its former token,
  // which no longer matches once the hash is written.
  payload->guid = command::GenerateRandomString(16);
  // The token goes to the hash its upload worker reads: the photo's own shop, under the day of
  // its batch, where the group's counter already holds the photos stored before the pause.
  payload->batch_date = command::BatchDateKey(payload->batch_date, ctx.clock);
  const std::string hash = command::ImgUploadUuidHash(payload->batch_date, payload->shop_id);
  // Noted before the first step that can fail, so the batch's keys are renewed even when this
  // photo is not re-planned.
  touched.insert({payload->batch_date, payload->shop_id});
  if (auto stored = ctx.kv.HSet(hash, std::to_string(payload->id), payload->guid); !stored) {
    spdlog::error("任务 {} 写入令牌失败: {}", task.id, stored.error());
    return;
  }
  // Encoding comes before the delete, so a payload that cannot be encoded leaves the old task in
  // the queue.
  auto encoded = models::EncodePayload(*payload);
  if (!encoded) {
    spdlog::error("任务 {} 编码失败: {}", task.id, encoded.error());
    return;
  }
  // The old task goes before its replacement is added, so the two never wait side by side. If the
  // delete fails, nothing is enqueued.
  if (Status deleted = Inspector(ctx.kv).DeleteTask(task.queue, task.id); !deleted) {
    spdlog::error("删除任务 {} 失败: {}", task.id, deleted.error());
    return;
  }
  platform::queue::Task replacement;
  replacement.type = task.type;
  replacement.payload = std::move(encoded).value();
  platform::queue::EnqueueOptions options =
      tasks::UploadReplanOptions(publish_speed, rank, std::max(task.retry_limit, 0));
  // The replacement returns to the queue it was taken from, whatever queue the options named.
  options.queue = task.queue;
  auto enqueued = platform::queue::Client(ctx.kv).Enqueue(replacement, options);
  if (!enqueued) {
    spdlog::error("重新入队任务 {} 失败: {}", task.id, enqueued.error());
    return;
  }
  spdlog::info("重新入队任务 {} -> {}", task.id, enqueued->id);
}

}  // namespace

Status ClearQueue(platform::Kv& kv, std::string_view queue) {
  const struct {
    TaskState state;
    const char* log;
  } steps[] = {{TaskState::Pending, "DeleteAllPendingTasks"},
               {TaskState::Scheduled, "DeleteAllScheduledTasks"},
               {TaskState::Retry, "DeleteAllRetryTasks"},
               {TaskState::Archived, "DeleteAllArchivedTasks"},
               {TaskState::Completed, "DeleteAllCompletedTasks"}};
  Inspector inspector(kv);
  // The position of the step becomes the number in the error: a failure on Retry (i = 2) gives
  // "--3---". Steps already done are not undone and later ones are not tried.
  for (size_t i = 0; i < std::size(steps); ++i) {
    auto deleted = inspector.DeleteAllTasks(queue, steps[i].state);
    if (!deleted) {
      spdlog::info("{} {}: {}", steps[i].log, queue, deleted.error());
      return Prefixed("-----删除出错--" + std::to_string(i + 1) + "---", deleted.failure());
    }
  }
  return {};
}

namespace {

// What differs between pausing and resuming: the wanted state and the words of the log and error.
struct PauseChange {
  // Compared directly with what IsPaused reports, so it must be the state wanted after the change.
  bool pause;
  const char* already;  // the queue is in the wanted state already
  const char* failed;
};
constexpr PauseChange kPause{true, "已经处于暂停状态", "暂停队列出错"};
constexpr PauseChange kResume{false, "没有处于暂停状态", "恢复队列出错"};

// Reads the state first, so asking for the state the queue is already in is logged and succeeds
// without a second call. A state that cannot be read is an error, and nothing is changed.
Status ChangePause(platform::Kv& kv, std::string_view queue, const PauseChange& change) {
  Inspector inspector(kv);
  auto paused = inspector.IsPaused(queue);
  if (!paused) {
    spdlog::info("获取队列状态出错 {}: {}", queue, paused.error());
    return Fail("-----获取队列状态出错-----" + paused.error());
  }
  if (*paused == change.pause) {
    spdlog::info("队列 {} {}", queue, change.already);
    return {};
  }
  if (Status s = change.pause ? inspector.PauseQueue(queue) : inspector.UnpauseQueue(queue); !s) {
    spdlog::info("{} {}: {}", change.failed, queue, s.error());
    return Fail(std::string("-----") + change.failed + "-----" + s.error());
  }
  return {};
}

}  // namespace

Status PauseQueue(platform::Kv& kv, std::string_view queue) { return ChangePause(kv, queue, kPause); }

Status ResumeQueue_common(platform::Kv& kv, std::string_view queue) { return ChangePause(kv, queue, kResume); }

bool GetQueueRunningStatus(platform::Kv& kv, std::string_view queue) {
  auto paused = Inspector(kv).IsPaused(queue);
  // A failed lookup also gives false, so false alone does not prove that the queue is paused.
  return paused && !*paused;
}

Result<std::vector<TaskInfo>> GetAllPendingTasksOptimized(platform::Kv& kv, std::string_view queue) {
  return ListAll(kv, queue, TaskState::Pending);
}

Result<std::vector<TaskInfo>> GetAllSkledTasksOptimized(platform::Kv& kv, std::string_view queue) {
  return ListAll(kv, queue, TaskState::Scheduled);
}

// Scheduled tasks are placed before pending ones, and the sort is stable: within one group the
// scheduled photos stay first and each list keeps its order.
OrderedTasks mergeAndSortTasks(std::vector<TaskInfo> scheduled, const std::vector<TaskInfo>& pending) {
  OrderedTasks ordered;
  ordered.tasks = std::move(scheduled);
  ordered.tasks.insert(ordered.tasks.end(), pending.begin(), pending.end());
  // Each payload is decoded once here, so the comparison works on ready numbers instead of
  // decoding again.
  std::vector<std::pair<std::optional<int>, TaskInfo>> keyed;
  for (auto& task : ordered.tasks) {
    auto payload = DecodeUpload(task);
    if (!payload) spdlog::warn("解析任务 {} payload 失败", task.id);
    keyed.emplace_back(payload ? std::optional<int>(payload->group_index) : std::nullopt, std::move(task));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // A task with a group sorts before one without. Two without compare as equal and keep their
    // order.
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    return a.first.value_or(0) < b.first.value_or(0);
  });
  ordered.tasks.clear();
  std::set<int> groups;
  for (auto& [group, task] : keyed) {
    if (group) groups.insert(*group);
    ordered.tasks.push_back(std::move(task));
  }
  int rank = 0;
  // Ranks close the gaps between group numbers: groups 7, 3 and 7 give 3 → 1 and 7 → 2.
  // Undecodable tasks add no group and get no rank.
  for (int group : groups) ordered.rank_of_group[group] = ++rank;
  return ordered;
}

// The publish speed comes from the settings of `shop_id`, while Replan files each token under the
// shop named in the photo's payload. Both lists are read in full before the first task is
// replaced, so replacements are not picked up again.
Status ResumeQueue_image(const command::Context& ctx, std::string_view queue, int64_t shop_id) {
  auto settings = command::GetCommonIni(ctx, std::to_string(shop_id));
  if (!settings) return Fail("-----恢复队列出错---2--" + settings.error());
  const int publish_speed = static_cast<int>(settings->publish_speed);
  auto scheduled = GetAllSkledTasksOptimized(ctx.kv, queue);
  if (!scheduled) return Fail("-----恢复队列出错-----" + scheduled.error());
  auto pending = GetAllPendingTasksOptimized(ctx.kv, queue);
  if (!pending) return Fail("-----恢复队列出错-----" + pending.error());
  spdlog::info("总共找到 {} 个任务（scheduled: {}, pending: {}）", scheduled->size() + pending->size(),
               scheduled->size(), pending->size());
  OrderedTasks ordered = mergeAndSortTasks(std::move(scheduled).value(), *pending);
  std::set<DayOfShop> touched;
  // Replan reports its failures in the log only, so one bad task does not stop the rest and the
  // call still succeeds. Undecodable tasks stay in the queue untouched.
  for (const auto& task : ordered.tasks) {
    auto payload = DecodeUpload(task);
    if (!payload) {
      spdlog::warn("解析任务 {} payload 失败", task.id);
      continue;
    }
    // Taken out before the call: arguments are evaluated in no fixed order, and `payload` is moved
    // from in that same call.
    const int rank = ordered.rank_of_group[payload->group_index];
    Replan(ctx, task, std::move(payload), publish_speed, rank, touched);
  }
  // Runs after the loop, when `touched` holds every day and shop met and the token hashes have
  // been written.
  KeepBatchKeys(ctx.kv, touched);
  return {};
}

}  // namespace quvix::tools
