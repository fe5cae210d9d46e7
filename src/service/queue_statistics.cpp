// Every 5 seconds: the active shop's task counters, as two messages on sse_queue_list.
#include "service/queue_statistics.h"

#include <array>

#include <spdlog/spdlog.h>

#include "models/lifecycle.h"
#include "sse/broadcaster.h"
#include "store/batch_overview_store.h"

namespace quvix::service {

namespace {

// Turns row counts per status into JSON messages and pushes them onto the Redis list
// sse::kCounterList. Folded merges the database rows into a status-to-count map, and a builder
// then places those counts in eight numbered slots. PublishQueueStatistics sends both kinds of
// message and logs failures, while PushDraftBoxCounters sends the draft box one alone and returns
// the failure to its caller.
nlohmann::ordered_json Message(const char* msgtype, const std::array<int64_t, 8>& tasks) {
  nlohmann::ordered_json info = {{"total", ""}};
  for (size_t i = 0; i < tasks.size(); ++i) info["task" + std::to_string(i)] = tasks[i];
  return {{"msgtype", msgtype}, {"datatype", "data_json"}, {"childtype", "tasknum"}, {"taskinfo", info}};
}

// A status with no rows is absent from the map and counts as 0.
int64_t CountOf(const StatusCounts& counts, int64_t status) {
  auto it = counts.find(status);
  return it == counts.end() ? 0 : it->second;
}

// Which counter a product shows under: in flight counts as not done yet; a waiting product whose
// photo failed for good, and one whose post ended with no answer, need the seller: failed.
int64_t CounterStatus(const store::ProductStatusCount& c) {
  // A status that belongs to no stage is passed through unchanged. Where the stage is replaced
  // below, the draft flag is carried over, so drafts and other products stay in separate counters.
  const auto stage = models::StageOf(c.status);
  if (!stage) return c.status;
  const bool draft = models::IsDraftStatus(c.status);
  if (*stage == models::ProductStage::Sending) return models::ProductStatus(models::ProductStage::Waiting, draft);
  if (*stage == models::ProductStage::Unknown || (*stage == models::ProductStage::Waiting && c.stuck))
    return models::ProductStatus(models::ProductStage::Queued, draft);
  return c.status;
}

// Adds rather than assigns, because several rows can end up under one status: two rows of 3 and 2
// that map to the same status give 5. Only product rows are remapped; draft box rows keep their
// raw status.
StatusCounts Folded(const std::vector<store::ProductStatusCount>& rows, bool products) {
  StatusCounts counts;
  for (const auto& row : rows) counts[products ? CounterStatus(row) : row.status] += row.count;
  return counts;
}

}  // namespace

nlohmann::ordered_json DraftBoxCounters(const StatusCounts& c) {
  std::array<int64_t, 8> t{};
  for (int64_t step = 0; step <= 4; ++step) t[step] = CountOf(c, step);
  // Slot 5 is the total of the five steps. Slots 6 and 7 stay 0 but are still sent, as task6 and
  // task7.
  t[5] = t[0] + t[1] + t[2] + t[3] + t[4];
  return Message("msg_yunup", t);
}

// Holds two groups of three counts, each followed by its sum. With {0: 4, 1: 2, 2: 1, 10: 3},
// task0 to task3 are 4, 2, 1, 7 and task4 to task7 are 3, 0, 0, 3.
nlohmann::ordered_json LocalUploadCounters(const StatusCounts& c) {
  std::array<int64_t, 8> t{};
  t[0] = CountOf(c, 0);
  t[1] = CountOf(c, 1);
  t[2] = CountOf(c, 2);
  t[3] = t[0] + t[1] + t[2];
  t[4] = CountOf(c, 10);
  t[5] = CountOf(c, 11);
  t[6] = CountOf(c, 12);
  t[7] = t[4] + t[5] + t[6];
  return Message("msg_localup", t);
}

Status PushDraftBoxCounters(const command::Context& ctx, int64_t shop_id) {
  auto counts = store::CountDraftGoodsBySteps(ctx.db, shop_id);
  if (!counts) return counts.failure();
  auto pushed = ctx.kv.RPush(sse::kCounterList, DraftBoxCounters(Folded(*counts, false)).dump());
  if (!pushed) return pushed.failure();
  return {};
}

void PublishQueueStatistics(const command::Context& ctx, int64_t active_shop_id) {
  if (active_shop_id < 1) return;
  const struct {
    Result<std::vector<store::ProductStatusCount>> (*count)(platform::DbPool&, int64_t);
    bool products;
    nlohmann::ordered_json (*build)(const StatusCounts&);
  } kinds[] = {
      {store::CountDraftGoodsBySteps, false, DraftBoxCounters},
      {store::CountProductsByStatus, true, LocalUploadCounters},
  };
  for (const auto& kind : kinds) {
    auto counts = kind.count(ctx.db, active_shop_id);
    if (!counts) {
      spdlog::error("查询失败:{}", counts.error());
      // Goes on to the next kind, so one failed query does not hold back the other message.
      continue;
    }
    if (auto pushed = ctx.kv.RPush(sse::kCounterList, kind.build(Folded(*counts, kind.products)).dump()); !pushed)
      spdlog::error("查询失败:{}", pushed.error());
  }
}

}  // namespace quvix::service
