#pragma once
// Tells the seller, in the progress log, when the database or Redis went away and came back:
// a batch that stalls for a restart should not look stuck without a reason.
#include "platform/db.h"
#include "platform/kv.h"

namespace quvix::service {

inline constexpr const char* kDatabaseLostLine = "[LOCALUP]---数据库连接中断,等待数据库恢复后继续--";
inline constexpr const char* kDatabaseBackLine = "[LOCALUP]---数据库连接已恢复,任务继续执行--";
inline constexpr const char* kRedisBackLine = "[LOCALUP]---Redis 连接中断后已恢复,任务继续执行--";

// kv carries the lines, so a Redis outage itself can only be told once Redis is back.
void ReportOutages(platform::DbPool& db, platform::Kv& kv);

}  // namespace quvix::service
