/*
 * Drives the pause, resume, cancel and status calls of the upload queue end to end, then reads
 * back the replies, the queued tasks and the Redis keys they leave. A typical test activates a
 * shop, makes the queues exist, queues photos, pauses and resumes. That order matters, because a
 * resume is refused without an enabled shop, with a queue that was never used, or while the queue
 * is running. After a resume, the token inside each task's payload must equal the one stored for
 * that photo in the hash of its day and shop.
 */
#include <chrono>
#include <latch>
#include <set>
#include <thread>

#include "command/clock.h"
#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "integration/app_fixture.h"
#include "models/payloads.h"
#include "platform/queue/client.h"
#include "platform/queue/inspector.h"
#include "tasks/enqueue.h"
#include "tasks/enqueue_options.h"
#include "tasks/task_types.h"
#include "tools/queue_control.h"

namespace quvix::testing {
namespace {

using platform::queue::TaskState;
using json = nlohmann::ordered_json;

// Uses the wall clock since the epoch, because it is subtracted from a task's `next_process_ms`; a
// steady clock has another origin and would give meaningless delays.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The helpers use ASSERT macros, which return only from the helper itself: a failed setup step
// marks the test as failed, but the test body carries on.
class QueueControlTest : public AppTest {
 protected:
  // A resume needs this shop row, and the speed saved here decides how far apart it spaces the
  // groups. `SaveRecord` gives a value that tests false on success, hence ASSERT_FALSE.
  void ActivateShop(int publish_speed) {
    ASSERT_TRUE(db_.Insert("fa_shop", {{"shop_id", kShop},
                                       {"shop_name", std::string("s")},
                                       {"isvalid", int64_t{1}},
                                       {"isnowused", int64_t{1}},
                                       {"cookie", secrets_->Seal("c=1")}})
                    .ok());
    models::CommonIni settings;
    settings.publish_speed = publish_speed;
    ASSERT_FALSE(command::SaveRecord(*context_, "common_ini", std::to_string(kShop),
                                     [&](const auto&) { return models::ToJson(settings); }));
  }
  // One waiting photo of a group, as the batch intake queues it.
  void EnqueuePhoto(int64_t image_id, int group_index, int64_t shop = kShop, const std::string& batch_date = "") {
    // The starting token is a fixed one of 16 characters, the same length the resumed tokens must
    // have. An empty `batch_date` stands for a task that carries no day of its own.
    platform::queue::Client client(kv_);
    models::UploadImgPayload payload;
    payload.id = image_id;
    payload.shop_id = shop;
    payload.group_index = group_index;
    payload.guid = "old-token-000000";
    payload.batch_date = batch_date;
    auto outcome = tasks::Enqueue(client, payload, tasks::UploadBatchOptions(10, 100 + group_index));
    ASSERT_TRUE(outcome.ok()) << outcome.error;
  }
  // A queue becomes known with its first task, so one task is enqueued and deleted again, leaving
  // the queue present but empty. Without this, pausing answers NOT_FOUND. The delete passes the
  // task type as the queue name, which is where a task enqueued with default options lands.
  void MakeQueuesExist() {
    platform::queue::Client client(kv_);
    for (const auto& task : {tasks::NewUploadImgTask("{}"), tasks::NewPublicProductTask("{}")}) {
      auto info = client.Enqueue(task, {});
      ASSERT_TRUE(info.ok());
      ASSERT_TRUE(platform::queue::Inspector(kv_).DeleteTask(task.type, info->id).ok());
    }
  }
  // image id → seconds from now until it becomes pending, and its new token.
  std::map<int64_t, std::pair<int64_t, std::string>> Planned() {
    // Keyed by image id, so two tasks for one photo collapse into a single entry; a test that
    // looks for duplicates must also count the raw list.
    std::map<int64_t, std::pair<int64_t, std::string>> out;
    auto tasks = tools::GetAllSkledTasksOptimized(kv_, "upload_image");
    for (const auto& t : *tasks) {
      auto payload = models::DecodeUploadImgPayload(t.payload);
      // Adding 500 before dividing rounds to the nearest second: 34,600 ms left gives 35, where
      // plain division would give 34.
      out[payload->id] = {(t.next_process_ms - NowMs() + 500) / 1000, payload->guid};
    }
    return out;
  }
  static constexpr int64_t kShop = 601;
};

// The expected delays follow 5 + rank × max(speed, 15) seconds, where rank counts the groups
// present from 1. Speed 30 gives 35, 65 and 95; speeds 10 and 0 both fall to the 15 second minimum
// and give 20, 35 and 50. Groups 0, 3 and 7 rank 1, 2 and 3, so gaps in the numbering add no
// waiting time.
TEST_F(QueueControlTest, ResumeSpacesTheGroupsOutAgain) {
  const struct {
    int publish_speed;
    int64_t first, second, third;
  } cases[] = {{30, 35, 65, 95}, {10, 20, 35, 50}, {0, 20, 35, 50}};
  for (const auto& c : cases) {
    // Each speed reuses shop 601 and photos 1 to 4, so rows and tasks left from the previous round
    // would mix with the new ones.
    ResetData();
    ActivateShop(c.publish_speed);
    MakeQueuesExist();
    EnqueuePhoto(1, 0);
    EnqueuePhoto(2, 0);
    EnqueuePhoto(3, 3);
    EnqueuePhoto(4, 7);
    ASSERT_EQ(Call("PauselLocalUpTask")["status"], 1);
    ASSERT_EQ(Call("ResumeLocalUpTask")["message"], "操作成功：请等待15秒，任务将自动恢复执行");
    auto planned = Planned();
    ASSERT_EQ(planned.size(), 4u) << c.publish_speed;
    // Photos 1 and 2 share group 0 and so must share one start time.
    const int64_t expected[] = {c.first, c.first, c.second, c.third};
    const std::string hash = command::ImgUploadUuidHash(command::LocalDateKey(), kShop);
    for (int64_t id = 1; id <= 4; ++id) {
      // The tolerance of 2 seconds absorbs the time that passes between the resume and this
      // reading.
      EXPECT_NEAR(planned[id].first, expected[id - 1], 2) << "speed " << c.publish_speed << " photo " << id;
      EXPECT_EQ(planned[id].second.size(), 16u);
      // A failed read and a missing field both become nullopt here, so either one fails the
      // comparison with the token.
      EXPECT_EQ(kv_.HGet(hash, std::to_string(id)).value_or(std::nullopt), planned[id].second);
    }
    // A full day is 86,400 seconds, so the bound leaves 400 for the test to run. Redis answers -1
    // for a key without expiry and -2 for a missing key, and both fail the check.
    auto ttl = kv_.Command({"TTL", hash});
    EXPECT_GT(ttl->integer, 86000);
    EXPECT_TRUE(tools::GetQueueRunningStatus(kv_, "upload_image"));
  }
}

TEST_F(QueueControlTest, ResumeKeepsEachPhotosOwnShop) {
  ActivateShop(30);
  MakeQueuesExist();
  EnqueuePhoto(1, 0);
  // Shop 777 is not the active one, which separates the shop named in the payload from the shop
  // that is enabled at resume time.
  EnqueuePhoto(2, 1, /*shop=*/777);
  ASSERT_EQ(Call("PauselLocalUpTask")["status"], 1);
  ASSERT_EQ(Call("ResumeLocalUpTask")["status"], 1);
  auto planned = Planned();
  const std::string date = command::LocalDateKey();
  EXPECT_EQ(kv_.HGet(command::ImgUploadUuidHash(date, 777), "2").value_or(std::nullopt), planned[2].second);
  // The token must be absent here as well, since writing it under both shops would pass the check
  // above.
  EXPECT_EQ(kv_.HGet(command::ImgUploadUuidHash(date, kShop), "2").value_or(std::nullopt), std::nullopt);
}

// A batch paused over midnight keeps its day: the new tokens go where its counters are, and the
// keys of that day live a full day again. A task from before batches carried their day gets today.
TEST_F(QueueControlTest, ResumeKeepsEachBatchsDay) {
  ActivateShop(30);
  MakeQueuesExist();
  const std::string yesterday = "20261214", today = command::LocalDateKey();
  // The field is written first because EXPIRE has no effect on a missing key. Starting from 60
  // seconds means a later TTL above 86,000 can only come from the resume.
  ASSERT_TRUE(kv_.HSet(command::UploadGoodsHash(yesterday, kShop), "9", "1").ok());
  ASSERT_TRUE(kv_.Expire(command::UploadGoodsHash(yesterday, kShop), 60).ok());
  EnqueuePhoto(1, 0, kShop, yesterday);
  EnqueuePhoto(2, 1, kShop);
  ASSERT_EQ(Call("PauselLocalUpTask")["status"], 1);
  ASSERT_EQ(Call("ResumeLocalUpTask")["status"], 1);

  // `Planned` keeps just the delay and token, so the payloads are decoded here to reach their
  // batch day.
  auto tasks = tools::GetAllSkledTasksOptimized(kv_, "upload_image");
  ASSERT_TRUE(tasks.ok());
  std::map<int64_t, models::UploadImgPayload> payloads;
  for (const auto& t : *tasks) {
    auto p = models::DecodeUploadImgPayload(t.payload);
    ASSERT_TRUE(p.ok());
    payloads[p->id] = *p;
  }
  // Checked before indexing, because `operator[]` on a map would quietly insert an empty payload
  // for a missing photo.
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[1].batch_date, yesterday);
  EXPECT_EQ(payloads[2].batch_date, today);
  EXPECT_EQ(kv_.HGet(command::ImgUploadUuidHash(yesterday, kShop), "1").value_or(std::nullopt), payloads[1].guid);
  EXPECT_EQ(kv_.HGet(command::ImgUploadUuidHash(today, kShop), "2").value_or(std::nullopt), payloads[2].guid);
  EXPECT_GT(kv_.Command({"TTL", command::UploadGoodsHash(yesterday, kShop)})->integer, 86000);
  EXPECT_GT(kv_.Command({"TTL", command::ImgUploadUuidHash(yesterday, kShop)})->integer, 86000);
}

TEST_F(QueueControlTest, ResumeWithNothingWaitingOnlyTellsThePage) {
  ActivateShop(30);
  MakeQueuesExist();
  ASSERT_EQ(Call("PauselLocalUpTask")["status"], 1);
  EXPECT_EQ(Call("ResumeLocalUpTask")["status"], 1);
  EXPECT_EQ(kv_.LPop("sse_list").value_or(std::nullopt), "[LOCALUP]---请等待,任务即将在15s后恢复执行--");
  // Nothing is left after one pop, so the pause and resume together left exactly one message for
  // the page.
  EXPECT_EQ(kv_.LLen("sse_list").value_or(-1), 0);
}

TEST_F(QueueControlTest, PauseTwiceSucceedsAndResumingARunningQueueIsRefused) {
  ActivateShop(30);
  MakeQueuesExist();
  auto status = [&] { return Call("LoadQueStatusData")["data"]["running"]; };
  EXPECT_EQ(status(), true);
  EXPECT_EQ(Call("PauselLocalUpTask")["message"], "操作成功：请等待5秒，任务将自动暂停");
  // Pausing a paused queue counts as success, unlike resuming a running one, which is refused
  // below.
  EXPECT_EQ(Call("PauselLocalUpTask")["status"], 1);
  EXPECT_EQ(status(), false);
  EXPECT_EQ(Call("ResumeLocalUpTask")["status"], 1);
  // Running uploads have nothing to re-plan, and workers would take tasks midway through one.
  EXPECT_EQ(Call("ResumeLocalUpTask"), json({{"status", -1}, {"message", "任务没有处于暂停状态,无需恢复"}}));
  // The refused resume must leave the queue running.
  EXPECT_EQ(status(), true);
  ASSERT_TRUE(kv_.HSet("COMMON_INI_HASH", "last_run_time", "2026-12-15 09:00:00").ok());
  EXPECT_EQ(Call("LoadQueStatusData")["data"]["lastRunTime"], "2026-12-15 09:00:00");
}

TEST_F(QueueControlTest, TwoResumeClicksAtOnceRePlanOnce) {
  ActivateShop(30);
  MakeQueuesExist();
  // Integer division puts four photos in each group: photos 1 to 4 in group 0, up to photos 37 to
  // 40 in group 9.
  for (int i = 0; i < 40; ++i) EnqueuePhoto(i + 1, i / 4);
  ASSERT_EQ(Call("PauselLocalUpTask")["status"], 1);
  json answers[2];
  std::latch start(2);
  std::thread clicks[2];
  for (int i = 0; i < 2; ++i)
    clicks[i] = std::thread([&, i] {
      // Neither thread passes the latch until both have arrived, so the two calls overlap as
      // closely as possible. Each writes its own slot of `answers`, which is read only after the
      // joins, so no lock is needed.
      start.arrive_and_wait();
      answers[i] = Call("ResumeLocalUpTask");
    });
  for (auto& t : clicks) t.join();
  // Either click may win, so the replies are compared without regard to order.
  std::multiset<std::string> messages = {answers[0]["message"], answers[1]["message"]};
  EXPECT_EQ(messages,
            (std::multiset<std::string>{"操作成功：请等待15秒，任务将自动恢复执行", "任务没有处于暂停状态,无需恢复"}));
  // One task per photo, each carrying the token the worker will look for.
  auto planned = Planned();
  EXPECT_EQ(planned.size(), 40u);
  // This counts tasks rather than photos: a second re-plan that duplicated the tasks would show 80
  // here while the map above still held 40.
  EXPECT_EQ(tools::GetAllSkledTasksOptimized(kv_, "upload_image")->size(), 40u);
  const std::string hash = command::ImgUploadUuidHash(command::LocalDateKey(), kShop);
  for (const auto& [id, plan] : planned)
    EXPECT_EQ(kv_.HGet(hash, std::to_string(id)).value_or(std::nullopt), plan.second) << "photo " << id;
}

// Runs in stages: no queue and no shop first, then a shop but still no queue. The missing shop is
// reported before the missing queue, so the same resume call gives two different errors.
TEST_F(QueueControlTest, NeverUsedQueuesAnswerWithTheNotFoundError) {
  const struct {
    const char* method;
    const char* prefix;
  } cases[] = {{"PauselLocalUpTask", "暂停上传任务失败-----获取队列状态出错-----NOT_FOUND"},
               {"CancelLocalUpTask", "取消上传任务失败-----删除出错--1---NOT_FOUND"}};
  for (const auto& c : cases) {
    auto answer = Call(c.method);
    EXPECT_EQ(answer["status"], -1);
    // Only the beginning is compared, since more error text may follow the code.
    EXPECT_TRUE(std::string(answer["message"]).starts_with(c.prefix)) << answer.dump();
  }
  EXPECT_EQ(Call("ResumeLocalUpTask")["message"], "请先启用要发品的店铺");
  ActivateShop(30);
  EXPECT_TRUE(std::string(Call("ResumeLocalUpTask")["message"]).starts_with("恢复发布任务失败"));
  // A fresh install is idle, not paused: nothing has ever been queued.
  auto state = Call("LoadQueStatusData")["data"];
  EXPECT_EQ(state["running"], false);
  EXPECT_EQ(state["paused"], false);
  EXPECT_EQ(state["tasks_left"], 0);
}

TEST_F(QueueControlTest, CancelEmptiesWaitingTasksAndKeepsThePause) {
  ActivateShop(30);
  MakeQueuesExist();
  for (int i = 0; i < 3; ++i) EnqueuePhoto(i + 1, i);
  ASSERT_EQ(Call("PauselLocalUpTask")["status"], 1);
  EXPECT_EQ(Call("LoadQueStatusData")["data"]["tasks_left"], 3);
  // Drops messages from earlier steps so that the pop at the end reads what the cancel wrote.
  ASSERT_TRUE(kv_.Del("sse_list").ok());
  EXPECT_EQ(Call("CancelLocalUpTask")["message"], "操作成功：请等待10秒，任务将自动取消");
  auto info = platform::queue::Inspector(kv_).GetQueueInfo("upload_image");
  // The sum covers both waiting states, so nothing may remain whether a task was still delayed or
  // already due.
  EXPECT_EQ(info->scheduled + info->pending, 0);
  EXPECT_TRUE(info->paused);
  // The page reads it as paused with nothing left, and the log's last line is the cancel.
  auto state = Call("LoadQueStatusData")["data"];
  EXPECT_EQ(state["paused"], true);
  EXPECT_EQ(state["tasks_left"], 0);
  EXPECT_EQ(kv_.LPop("sse_list").value_or(std::nullopt),
            "[LOCALUP]---任务已取消,清除待执行任务3个;未处理的产品可在失败列表重新上架");
}

TEST_F(QueueControlTest, ListingReadsAllPagesAndOrderingPutsBrokenPayloadsLast) {
  platform::queue::Client client(kv_);
  for (int i = 0; i < 250; ++i)
    ASSERT_TRUE(client.Enqueue(tasks::NewUploadImgTask("{}"), tasks::UploadBatchOptions(10, 5)).ok());
  auto all = tools::GetAllSkledTasksOptimized(kv_, "upload_image");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 250u);
  // The tasks are all delayed, so the pending list is a successful empty result; a queue that was
  // never used gives an error instead.
  EXPECT_EQ(tools::GetAllPendingTasksOptimized(kv_, "upload_image")->size(), 0u);
  EXPECT_TRUE(tools::GetAllPendingTasksOptimized(kv_, "never_used").error().starts_with("获取队列信息失败: "));

  auto task = [](const char* id, std::string payload) {
    platform::queue::TaskInfo t;
    t.id = id;
    t.payload = std::move(payload);
    return t;
  };
  // The inputs arrive as groups 7, unreadable, 0 and 3. Sorting yields 0, 3, 7 and then the
  // unreadable one, which is kept in the list but gets no rank. Ranks start at 1 and skip absent
  // groups, matching the spacing expected after a resume.
  auto ordered = tools::mergeAndSortTasks({task("s7", R"({"group_index":7})"), task("bad", "not json")},
                                          {task("p0", R"({"group_index":0})"), task("p3", R"({"group_index":3})")});
  std::vector<std::string> ids;
  for (const auto& t : ordered.tasks) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"p0", "p3", "s7", "bad"}));
  EXPECT_EQ(ordered.rank_of_group, (std::map<int, int>{{0, 1}, {3, 2}, {7, 3}}));
}

}  // namespace
}  // namespace quvix::testing
