#pragma once
// The publish worker: one product task of a local-upload batch becomes one ERP listing, through
// the listing family of its shop's type.
#include <string>

#include "command/context.h"
#include "handlers/listing/listing_flow.h"
#include "platform/queue/task.h"
#include "platform/result.h"

namespace quvix::handlers {

// A shop type's listing family and ERP endpoint.
struct ListingRoute {
  const listing::ListingFamily* family = nullptr;
  std::string endpoint;
};
ListingRoute RouteForShopType(int shop_type);

class PublicProductProcessor {
 public:
  explicit PublicProductProcessor(const command::Context& ctx) : ctx_(ctx) {}

  // Always succeeds: a failed product is re-submitted by the seller, never retried by the queue.
  Status ProcessTask(const platform::queue::Task& task) const;

 private:
  const command::Context& ctx_;
};

}  // namespace quvix::handlers
