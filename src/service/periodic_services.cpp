// The background services on the shared timer, each acting for the active shop only.
#include "service/periodic_services.h"

#include "command/active_shop.h"
#include "service/album_check.h"
#include "service/album_cleanup.h"
#include "service/queue_statistics.h"

namespace quvix::service {

void StartPeriodicServices(platform::Timer& timer, const command::Context& ctx) {
  using std::chrono::seconds;
  timer.Every("album check", seconds(20), [&ctx] { PullServerImagePass(ctx, command::TheActiveShop().id()); });
  timer.Every("queue statistics", seconds(5), [&ctx] { PublishQueueStatistics(ctx, command::TheActiveShop().id()); });
  timer.Every("album clean-up", seconds(10), [&ctx] { ClearImagePass(ctx, command::TheActiveShop().id()); });
}

}  // namespace quvix::service
