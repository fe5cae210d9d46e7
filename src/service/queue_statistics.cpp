// Every 5 seconds: the active shop's task counters, as two messages on sse_queue_list.
#include "service/queue_statistics.h"

#include <array>
#include <iostream>

#include "sse/broadcaster.h"

namespace quvix::service {

namespace {

nlohmann::ordered_json Message(const char* msgtype, const std::array<int64_t, 8>& tasks) {
  nlohmann::ordered_json info = {{"total", ""}};
  for (size_t i = 0; i < tasks.size(); ++i) info["task" + std::to_string(i)] = tasks[i];
  return {{"msgtype", msgtype}, {"datatype", "data_json"}, {"childtype", "tasknum"}, {"taskinfo", info}};
}

int64_t CountOf(const StatusCounts& counts, int64_t status) {
  auto it = counts.find(status);
  return it == counts.end() ? 0 : it->second;
}

Result<StatusCounts> GroupedCounts(const command::Context& ctx, const char* sql, int64_t shop_id) {
  auto rows = ctx.db.Query(sql, {shop_id});
  if (!rows) return Error{rows.error()};
  StatusCounts counts;
  for (const auto& row : *rows) counts[row.Int("s")] = row.Int("n");
  return counts;
}

}  // namespace

nlohmann::ordered_json DraftBoxCounters(const StatusCounts& c) {
  std::array<int64_t, 8> t{};
  for (int64_t step = 0; step <= 4; ++step) t[step] = CountOf(c, step);
  t[5] = t[0] + t[1] + t[2] + t[3] + t[4];
  return Message("msg_yunup", t);
}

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

void PublishQueueStatistics(const command::Context& ctx, int64_t active_shop_id) {
  if (active_shop_id < 1) return;
  const struct {
    const char* sql;
    nlohmann::ordered_json (*build)(const StatusCounts&);
  } kinds[] = {
      {"SELECT step_status AS s, COUNT(*) AS n FROM fa_productbox WHERE shop_id = ? GROUP BY step_status", DraftBoxCounters},
      {"SELECT status AS s, COUNT(*) AS n FROM fa_producttask WHERE shop_id = ? GROUP BY status", LocalUploadCounters},
  };
  for (const auto& kind : kinds) {
    auto counts = GroupedCounts(ctx, kind.sql, active_shop_id);
    if (!counts) {
      std::cout << "查询失败:" << counts.error() << std::endl;
      continue;
    }
    if (auto pushed = ctx.kv.RPush(sse::kCounterList, kind.build(*counts).dump()); !pushed)
      std::cout << "查询失败:" << pushed.error() << std::endl;
  }
}

}  // namespace quvix::service
