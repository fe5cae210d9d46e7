// Producers fill a payload and make one call: the task lands in the queue named after its type,
// with the payload's bytes, its retry limit and its delay.
#include <gtest/gtest.h>

#include <functional>

#include "integration/queue_helpers.h"
#include "main/task_server.h"
#include "tasks/enqueue.h"
#include "tasks/enqueue_options.h"
#include "tasks/task_types.h"

namespace quvix::testing {
namespace {

using platform::queue::Registry;
using platform::queue::TaskState;

// One producer call and what must be found in Redis afterwards. The queue also serves as the
// expected task type, and the payload is compared as exact text, so the order of the JSON fields
// matters.
struct ProducerCase {
  const char* name;
  // Takes the client as an argument because the cases are built before any test object, and its
  // client, exists.
  std::function<tasks::EnqueueOutcome(platform::queue::Client&)> enqueue;
  std::string_view queue;
  const char* payload;
  int retry_limit;
  int delay_s;
};

// GoogleTest finds this by argument lookup and uses it to describe a case; without it the
// description would be the raw bytes of the struct.
void PrintTo(const ProducerCase& c, std::ostream* os) { *os << c.name; }

class TaskEnqueue : public QueueTestBase, public ::testing::WithParamInterface<ProducerCase> {
 protected:
  // TIME answers with seconds and microseconds as two strings. For 12 and 345678 this gives 12 *
  // 1000 + 345678 / 1000 = 12345 ms. Reading Redis's own clock keeps the test machine's clock out
  // of the start time.
  int64_t RedisNowMs() {
    auto t = kv.Command({"TIME"});
    return std::stoll(t->elements[0].str) * 1000 + std::stoll(t->elements[1].str) / 1000;
  }
};

TEST_P(TaskEnqueue, LandsInItsQueueWithItsOptions) {
  const ProducerCase& c = GetParam();
  // Read before the task is sent, so the measured delay cannot come out shorter than the real one.
  const int64_t before = RedisNowMs();
  const tasks::EnqueueOutcome outcome = c.enqueue(client);
  ASSERT_TRUE(outcome.ok()) << outcome.error;
  // The lookup needs both the queue and the id, so a task that landed in another queue fails here.
  auto task = inspector.GetTaskInfo(c.queue, outcome.task_id);
  ASSERT_TRUE(task.ok()) << task.error();
  EXPECT_EQ(task->type, c.queue);
  EXPECT_EQ(task->payload, c.payload);
  EXPECT_EQ(task->retry_limit, c.retry_limit);
  // The timeout is the same 30 minutes for all the producers, so it is not a field of the case.
  EXPECT_EQ(task->timeout, std::chrono::minutes(30));
  // Without a delay the task is ready at once; with one it waits in the scheduled state until its
  // time.
  if (c.delay_s == 0) {
    EXPECT_EQ(task->state, TaskState::Pending);
  } else {
    EXPECT_EQ(task->state, TaskState::Scheduled);
    EXPECT_GE(task->next_process_ms - before, c.delay_s * 1000);
    // Two seconds are allowed for the call itself. For batch_upload, with 40 s, the difference
    // must lie between 40000 and 42000 ms.
    EXPECT_LE(task->next_process_ms - before, c.delay_s * 1000 + 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Producers, TaskEnqueue,
    ::testing::Values(
        ProducerCase{"batch_upload",
                     [](auto& c) {
                       // The options built from 20 and 2 must come out as a delay of 40 s.
                       return tasks::Enqueue(c, models::UploadImgPayload{1, 2, 3, "q", "/p/", "s", "a.jpg", 2, "g", ""},
                                             tasks::UploadBatchOptions(20, 2));
                     },
                     tasks::kTypeUploadImage,
                     R"({"id":1,"shop_id":2,"group_id":3,"quote_id":"q","parent_path":"/p/","source_name":"s",)"
                     R"("image_name":"a.jpg","group_index":2,"guid":"g","batch_date":""})",
                     tasks::kUploadRetries, 40},
        ProducerCase{"publish",
                     [](auto& c) {
                       return tasks::Enqueue(c, models::PublicProductPayload{5, 2, 3, "q", "", ""},
                                             tasks::PublicProductOptions());
                     },
                     tasks::kTypePublicProduct,
                     R"({"id":5,"shop_id":2,"group_id":3,"quote_id":"q","parent_path":"","image_name":""})", 25, 0},
        ProducerCase{"draft_page",
                     [](auto& c) {
                       // Page 3 must be delayed by 9 s, and the page number is also found in the
                       // payload.
                       return tasks::Enqueue(c, models::PublicProductBoxPayload{"pullonepagelist", 2, "", 0, 6, 3, 3},
                                             tasks::DraftPageOptions(3));
                     },
                     tasks::kTypePublicProductDraft,
                     R"({"msgtype":"pullonepagelist","shop_id":2,"goods_id":"","goods_bid":0,"shop_type":6,)"
                     R"("pageno":3,"totalpage":3})",
                     25, 9},
        ProducerCase{"title_job",
                     [](auto& c) {
                       // A title job gets no retries and starts after 8 s.
                       return tasks::Enqueue(c, models::TxtTitlePayload{"txt_title", 8}, tasks::TitleJobOptions());
                     },
                     tasks::kTypeCreateTitle, R"({"msgtype":"txt_title","id":8})", 0, 8},
        ProducerCase{"image_job",
                     [](auto& c) {
                       models::AiImagePayload p;
                       // Just the id is set, so the expected "image_create" and the two empty
                       // strings come from the payload's defaults.
                       p.id = 4;
                       return tasks::Enqueue(c, p, tasks::ImageJobOptions());
                     },
                     tasks::kTypeCreateImage, R"({"msgtype":"image_create","image_id":"","image_url":"","id":4})", 0,
                     10},
        ProducerCase{"album_check",
                     [](auto& c) {
                       models::DelImagePayload p;
                       // The command is left alone: "check_image" in the expected text is the
                       // payload's default.
                       p.image_id = "77";
                       p.image_url = "https://img/77.jpg";
                       return tasks::Enqueue(c, p, tasks::DelImageOptions());
                     },
                     tasks::kTypeDelImage,
                     R"({"image_id":"77","image_url":"https://img/77.jpg","cmdtype":"check_image"})", 25, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// Reaches both failing steps in turn, as a caller can tell from the outcome which one stopped the
// task.
TEST_F(TaskEnqueue, FailedStepIsNamed) {
  models::UploadImgPayload bad;
  // A lone 0xff byte is not valid UTF-8, so the payload cannot be written as JSON. The client used
  // here does work, which leaves encoding as the one step that can fail.
  bad.parent_path = "\xff";
  EXPECT_EQ(tasks::Enqueue(client, bad, tasks::UploadBatchOptions(0, 0)).failed, tasks::EnqueueStep::Encode);

  platform::KvOptions nowhere = QueueKvOptions();
  nowhere.port = 1;  // nothing listens there
  platform::Kv dead(nowhere);
  platform::queue::Client unreachable(dead);
  // This payload encodes without trouble, so the failure must come from sending it.
  const auto outcome = tasks::Enqueue(unreachable, models::TxtTitlePayload{"txt_title", 1}, tasks::TitleJobOptions());
  EXPECT_EQ(outcome.failed, tasks::EnqueueStep::Enqueue);
  EXPECT_FALSE(outcome.error.empty());
}

class TaskServer : public QueueTestBase {};

TEST_F(TaskServer, RunsRegisteredProcessorsAndArchivesTypesWithout) {
  // The processors keep a reference to the log. Being declared before the server, it is destroyed
  // after it, and a task still running at the end can write to it. The same holds for the fatal
  // text.
  RunLog log;
  Registry registry;
  for (const auto& [queue, weight] : tasks::QueueWeights()) {
    if (queue == tasks::kTypeCreateImage) continue;  // its processor is left open
    // All the other queues share one processor that records the task and reports success.
    registry.Register(queue, [&](const platform::queue::Task& task, Clock::time_point) -> Status {
      log.Add(task);
      return {};
    });
  }
  std::string fatal;
  auto server = app::StartTaskServer(QueueKvOptions(), 2, std::move(registry), FastTimings(),
                                     [&](const std::string& e) { fatal = e; });
  ASSERT_TRUE(server) << fatal;

  // Changes a copy of the options so the task is due at once. Otherwise the title job would wait 8
  // s and the image job 10 s.
  auto now = [](platform::queue::EnqueueOptions o) {
    o.delay = std::chrono::milliseconds(0);
    return o;
  };
  ASSERT_TRUE(tasks::Enqueue(client, models::TxtTitlePayload{"txt_title", 1}, now(tasks::TitleJobOptions())).ok());
  // The album check has no delay of its own, so its options are used as they are.
  ASSERT_TRUE(tasks::Enqueue(client, models::DelImagePayload{"1", "u", "check_image"}, tasks::DelImageOptions()).ok());
  models::AiImagePayload image;
  image.id = 9;
  ASSERT_TRUE(tasks::Enqueue(client, image, now(tasks::ImageJobOptions())).ok());

  // Two and not three: the title job and the album check are logged, the image job has nothing to
  // run it.
  ASSERT_TRUE(WaitUntil([&] { return log.size() == 2; }));
  // With a retry limit of 0 the image job has no retries to go through before it is archived.
  ASSERT_TRUE(WaitUntil([&] {
    auto info = inspector.GetQueueInfo(tasks::kTypeCreateImage);
    return info && info->archived == 1;
  })) << "an image job without a processor ends archived";
  // A task type without a processor ends that task but does not count as a fatal error of the
  // server.
  EXPECT_TRUE(fatal.empty());
}

TEST_F(TaskServer, UnreachableRedisIsFatal) {
  platform::KvOptions nowhere = QueueKvOptions();
  nowhere.port = 1;
  std::string fatal;
  // The callback must have run by the time the call returns, because the text is read right after
  // it. The registry can stay empty, as no task is ever reached.
  auto server = app::StartTaskServer(nowhere, 3, {}, FastTimings(), [&](const std::string& e) { fatal = e; });
  EXPECT_FALSE(server);
  EXPECT_TRUE(fatal.starts_with("task server: Redis does not answer")) << fatal;
}

TEST(TaskServerSettings, QueueTimingsComeFromTheConfig) {
  // Two of the three checked timings are given, in seconds; recover is left out to show that a
  // partial section keeps the default for the rest.
  auto config = platform::Config::Parse("queue:\n  lease_s: 12\n  heartbeat_s: 2\n");
  ASSERT_TRUE(config.ok());
  const auto t = app::QueueTimingsFromConfig(*config);
  EXPECT_EQ(t.lease, std::chrono::seconds(12));
  EXPECT_EQ(t.heartbeat, std::chrono::seconds(2));
  EXPECT_EQ(t.recover, std::chrono::seconds(15));  // absent: the default
}

}  // namespace
}  // namespace quvix::testing
