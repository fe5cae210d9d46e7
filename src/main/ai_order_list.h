#pragma once
// The order lists of the two AI screens: the same filters (order_status1 > 0 lists status =
// value - 1; a non-empty mb_id), pages and messages, each screen with its own record shape.
#include <functional>

#include <nlohmann/json.hpp>

#include "models/ai_records.h"
#include "platform/db.h"
#include "platform/http_server.h"

namespace quvix::app {

template <typename Order>
using OrderRecord = std::function<nlohmann::ordered_json(const Order& order)>;

nlohmann::ordered_json TitleOrderListAnswer(platform::DbPool& db, const platform::MethodArgs& args,
                                            const OrderRecord<models::TitleOrder>& record);
nlohmann::ordered_json ImageOrderListAnswer(platform::DbPool& db, const platform::MethodArgs& args,
                                            const OrderRecord<models::ImageOrder>& record);

}  // namespace quvix::app
