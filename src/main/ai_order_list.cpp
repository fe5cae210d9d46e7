// One page of AI orders as both AI screens list them.
#include "main/ai_order_list.h"

#include "main/method_args.h"
#include "store/ai_order_store.h"

namespace quvix::app {

nlohmann::ordered_json AiOrderListAnswer(platform::DbPool& db, models::AiOrderKind kind, const platform::MethodArgs& args,
                                         const OrderRecord& record) {
  store::AiOrderFilter filter;
  if (const int64_t wanted = ArgInt(args, "order_status1"); wanted > 0) filter.status = wanted - 1;
  if (!ArgText(args, "mb_id").empty()) filter.mb_id = ArgInt(args, "mb_id");
  const Page page = ArgPage(args);
  auto rows = store::AiOrderPage(db, kind, filter, page.size, page.offset());
  if (!rows) return Failed("操作失败1");
  if (rows->empty()) return EmptyPageAnswer();
  auto total = store::CountAiOrders(db, kind, filter);
  if (!total) return Failed("操作失败3");
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  for (const auto& row : *rows) data.push_back(record(row));
  return PagedAnswer("操作成功", std::move(data), page, *total);
}

}  // namespace quvix::app
