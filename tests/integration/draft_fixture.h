/*
 * Lets a test drive the draft box from the method call to the stored rows within one process.
 * Methods called by the test put tasks into the Redis queue, `Waiting` looks at them, and `Drain`
 * hands them to the real draft processor without waiting for their due time; `Run` skips the queue
 * and processes a single payload. Goods and templates can also be inserted directly, and the
 * progress lines are read back from Redis. `UseDraftShop` comes first in a test that needs an
 * active shop.
 */
#pragma once
// The draft box in-process: an active shop, the fake ERP's draft box and the fake vendor service,
// and the draft worker run on whatever the methods and steps put into its queue.
#include <chrono>

#include "fakes/fake_vendor_draft.h"
#include "handlers/public_product_draft_processor.h"
#include "integration/quote_fixture.h"
#include "models/payloads.h"
#include "platform/queue/inspector.h"
#include "tasks/task_types.h"

namespace quvix::testing {

class DraftTest : public QuoteTest {
 protected:
  static constexpr int64_t kShop = 7001;

  DraftTest() {
    // `vendor_` is a member and so already exists when this body runs; its address is in the
    // settings before `SetUp` begins.
    settings_.endpoints.vendor = vendor_.origin();
    settings_.endpoints.aliexpress_prefixes = {"https://www.aliexpress.com/item/", "https://vi.aliexpress.com/item/"};
  }

  void SetUp() override {
    QuoteTest::SetUp();
    // Cancel signals are lowered before and after each test, so one that a test raises cannot stop
    // the tasks of the next.
    context_->cancel.LowerAll();
  }
  void TearDown() override {
    // Done before the base teardown, while `context_` can still be relied on.
    context_->cancel.LowerAll();
    QuoteTest::TearDown();
  }

  // Makes the shop active and stores its publish settings under the shop's id. The callback
  // ignores what was stored before, so a second call replaces the whole record.
  void UseDraftShop(int shop_type, int save_to_draft_yun = 0) {
    UseShop(kShop, shop_type);
    ASSERT_FALSE(command::SaveRecord(*context_, command::kCommonIni, std::to_string(kShop), [&](const auto&) {
      return nlohmann::ordered_json{{"publish_speed", 6}, {"save_to_draft_yun", save_to_draft_yun}};
    }));
  }

  // The waiting draft tasks (pending and scheduled), oldest first.
  std::vector<platform::queue::TaskInfo> Waiting() {
    platform::queue::Inspector inspector(kv_);
    std::vector<platform::queue::TaskInfo> all;
    // The pending tasks are put in front of the scheduled ones whatever their times, so a test
    // that needs them by due time has to sort them.
    for (auto state : {platform::queue::TaskState::Pending, platform::queue::TaskState::Scheduled}) {
      auto tasks = inspector.ListTasks(tasks::kTypePublicProductDraft, state);
      if (tasks) all.insert(all.end(), tasks->begin(), tasks->end());
    }
    return all;
  }

  // Runs every waiting draft task, and those they queue, until none is left; answers how many ran.
  int Drain() {
    platform::queue::Inspector inspector(kv_);
    handlers::PublicProductDraftProcessor processor(*context_);
    int ran = 0;
    // The queue is listed again after each round, which is how tasks queued by a running task get
    // their turn. A task that always queued another would keep this loop going.
    for (auto waiting = Waiting(); !waiting.empty(); waiting = Waiting()) {
      for (const auto& info : waiting) {
        // The task is taken out of the queue before it runs. Left there, it would be listed again
        // in the next round and the loop would not end.
        EXPECT_TRUE(inspector.DeleteTask(info.queue, info.id).ok());
        EXPECT_TRUE(processor.ProcessTask(TaskOf(info.type, info.payload)).ok());
        ++ran;
      }
    }
    return ran;
  }

  static platform::queue::Task TaskOf(std::string type, std::string payload) {
    platform::queue::Task task;
    task.type = std::move(type);
    task.payload = std::move(payload);
    return task;
  }

  // One task run directly.
  void Run(const models::PublicProductBoxPayload& payload, const std::string& task_id = "") {
    // The payload is encoded first, so the processor decodes it just as it would one from the
    // queue.
    handlers::PublicProductDraftProcessor processor(*context_);
    auto encoded = models::EncodePayload(payload);
    ASSERT_TRUE(encoded.ok());
    auto task = TaskOf(std::string(tasks::kTypePublicProductDraft), *encoded);
    task.id = task_id;
    EXPECT_TRUE(processor.ProcessTask(task).ok());
  }

  int64_t AddGoods(const std::string& goods_id, int step = 0, int64_t category_id = 5000) {
    auto added = db_.Insert("fa_productbox", {{"shop_id", kShop},
                                              {"goods_id", goods_id},
                                              {"goods_title", "标题" + goods_id},
                                              {"category_id", category_id},
                                              {"step_status", int64_t{step}}});
    // An id of 0 means that the insert failed; the caller's later checks on that row then fail.
    return added ? static_cast<int64_t>(added->insert_id) : 0;
  }

  int64_t AddTemplate(int mblx, const std::string& value2, const std::string& comcontent = "") {
    auto added = db_.Insert("fa_size_mb", {{"shop_id", kShop},
                                           {"mblx", int64_t{mblx}},
                                           {"mb_id", int64_t{100 + mblx}},
                                           {"template_name", "模板" + std::to_string(mblx)},
                                           {"value2", value2},
                                           {"comcontent", comcontent},
                                           {"product_properties", "PP"},
                                           {"hs_code", "6505"}});
    return added ? static_cast<int64_t>(added->insert_id) : 0;
  }

  platform::Row Goods(int64_t id) {
    auto rows = db_.Query("SELECT * FROM fa_productbox WHERE id = ?", {id});
    // A missing row becomes an empty `Row`, whose fields read as empty or zero, so a check on it
    // fails with a message instead of crashing the test.
    return rows && !rows->empty() ? rows->front() : platform::Row{};
  }

  std::vector<std::string> ProgressLines() {
    // The range 0 to -1 is the whole list. A failed command gives no lines, just as an empty list
    // does.
    auto lines = kv_.Command({"LRANGE", "sse_list", "0", "-1"});
    std::vector<std::string> out;
    if (lines)
      for (const auto& e : lines->elements) out.push_back(e.str);
    return out;
  }
  // Compares only the start of a line, so the changing part after it need not be known.
  bool HasLine(const std::string& prefix) {
    for (const auto& line : ProgressLines())
      if (line.starts_with(prefix)) return true;
    return false;
  }

  fakes::FakeVendorDraft vendor_;
};

}  // namespace quvix::testing
