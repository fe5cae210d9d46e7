#pragma once
// Every 5 seconds: the active shop's task counters, as two messages on sse_queue_list.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "command/context.h"

namespace quvix::service {

// status value → rows, for one shop.
using StatusCounts = std::map<int64_t, int64_t>;

// The counter messages, built from grouped counts (statuses outside each table are ignored).
nlohmann::ordered_json DraftBoxCounters(const StatusCounts& step_status_counts);
nlohmann::ordered_json LocalUploadCounters(const StatusCounts& status_counts);

// The draft box's counters of one shop, pushed now (after a list is read).
Status PushDraftBoxCounters(const command::Context& ctx, int64_t shop_id);

// One run of the service (does nothing while no shop is active).
void PublishQueueStatistics(const command::Context& ctx, int64_t active_shop_id);

}  // namespace quvix::service
