#pragma once
// The order lists of the two AI screens: the same filters (order_status1 > 0 lists status =
// value - 1; a non-empty mb_id), pages and messages, each screen with its own record shape.
#include <functional>

#include <nlohmann/json.hpp>

#include "models/lifecycle.h"
#include "platform/db.h"
#include "platform/http_server.h"

namespace quvix::app {

using OrderRecord = std::function<nlohmann::ordered_json(const platform::Row& row)>;

nlohmann::ordered_json AiOrderListAnswer(platform::DbPool& db, models::AiOrderKind kind, const platform::MethodArgs& args,
                                         const OrderRecord& record);

}  // namespace quvix::app
