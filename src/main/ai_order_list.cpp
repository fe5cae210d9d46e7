// One page of AI orders as both AI screens list them.
#include "main/ai_order_list.h"

#include "main/method_args.h"
#include "store/ai_order_store.h"

namespace quvix::app {

namespace {

models::AiOrderFilter FilterOf(const platform::MethodArgs& args) {
  models::AiOrderFilter filter;
  // The value is shifted by one so that 0 can mean no status filter: order_status1 = 1 lists
  // status 0, and 3 lists status 2.
  if (const int64_t wanted = ArgInt(args, "order_status1"); wanted > 0) filter.status = wanted - 1;
  // The text is tested rather than the number, so an mb_id of "0" still filters on template 0,
  // while empty text leaves template_id unset.
  if (!ArgText(args, "mb_id").empty()) filter.template_id = ArgInt(args, "mb_id");
  return filter;
}

template <typename Order>
nlohmann::ordered_json ListAnswer(platform::DbPool& db, models::AiOrderKind kind, const platform::MethodArgs& args,
                                  Result<std::vector<Order>> (*read_page)(platform::DbPool&,
                                                                          const models::AiOrderFilter&, int64_t,
                                                                          int64_t),
                                  const OrderRecord<Order>& record) {
  const models::AiOrderFilter filter = FilterOf(args);
  const Page page = ArgPage(args);
  // The page is read before the count, so an empty page is answered without a second query.
  auto orders = read_page(db, filter, page.size, page.offset());
  if (!orders) return Failed("操作失败1");
  if (orders->empty()) return EmptyPageAnswer();
  // The count takes the same filter but no page, so the total covers every matching order. It is a
  // separate read, so orders added in between can make it differ from the rows.
  auto total = store::CountAiOrders(db, kind, filter);
  if (!total) return Failed("操作失败3");
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  for (const Order& order : *orders) data.push_back(record(order));
  return PagedAnswer("操作成功", std::move(data), page, *total);
}

}  // namespace

nlohmann::ordered_json TitleOrderListAnswer(platform::DbPool& db, const platform::MethodArgs& args,
                                            const OrderRecord<models::TitleOrder>& record) {
  // The kind and the page reader must belong together: the kind steers just the count, so a mixed
  // pair would compile and show one list with the other's total.
  return ListAnswer(db, models::AiOrderKind::Title, args, store::TitleOrderPage, record);
}

nlohmann::ordered_json ImageOrderListAnswer(platform::DbPool& db, const platform::MethodArgs& args,
                                            const OrderRecord<models::ImageOrder>& record) {
  return ListAnswer(db, models::AiOrderKind::Image, args, store::ImageOrderPage, record);
}

}  // namespace quvix::app
