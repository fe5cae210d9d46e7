#include "service/periodic_services.h"

#include "command/active_shop.h"
#include "service/queue_statistics.h"

namespace quvix::service {

void StartPeriodicServices(platform::Timer& timer, const command::Context& ctx) {
  using std::chrono::seconds;
  timer.Every("queue statistics", seconds(5),
              [&ctx] { PublishQueueStatistics(ctx, command::TheActiveShop().id()); });
}

}  // namespace quvix::service
