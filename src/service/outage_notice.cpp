// Tells the seller, in the progress log, when the database or Redis went away and came back: a
// batch that stalls for a restart should not look stuck without a reason.
#include "service/outage_notice.h"

#include <spdlog/spdlog.h>

#include "sse/progress.h"

namespace quvix::service {

void ReportOutages(platform::DbPool& db, platform::Kv& kv) {
  db.OnOutage([&kv](bool lost) {
    spdlog::warn(lost ? "数据库连接中断" : "数据库连接已恢复");
    sse::PushProgress(kv, lost ? kDatabaseLostLine : kDatabaseBackLine);
  });
  kv.OnOutage([&kv](bool lost) {
    spdlog::warn(lost ? "Redis 连接中断" : "Redis 连接已恢复");
    if (!lost) sse::PushProgress(kv, kRedisBackLine);
  });
}

}  // namespace quvix::service
