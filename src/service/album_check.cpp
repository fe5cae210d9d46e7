// The album check: pictures of accepted listings found on album page 1 of the active shop are
// handed to the del_image worker, which decides when they may go.
#include "service/album_check.h"

#include <chrono>
#include <thread>

#include <spdlog/spdlog.h>

#include "command/redis_keys.h"
#include "platform/queue/client.h"
#include "tasks/enqueue.h"
#include "tasks/enqueue_options.h"
#include "tools/album_erp.h"

namespace quvix::service {

namespace {

// Runs one pass for a shop: load the shop, read its album page with that shop's cookie, filter the
// pictures against two Redis keys, then enqueue one task for each picture left. Nothing is deleted
// here and the code keeps no state of its own between passes. A stage that fails or yields nothing
// ends the pass early.
constexpr auto kPauseAfterErp = std::chrono::milliseconds(300);

// Pictures of accepted listings that are not waiting on the delete list.
std::vector<tools::AlbumPicture> ToCheck(platform::Kv& kv, const std::vector<tools::AlbumPicture>& pictures) {
  std::vector<tools::AlbumPicture> members;
  for (const auto& picture : pictures) {
    auto member = kv.SIsMember(command::kImageDelSet, picture.address);
    if (!member || !*member) continue;
    // LPOS answers nil when the id is not on the list, so a non-nil answer means the picture is
    // already waiting there. If the command itself fails the picture is kept, whereas a failed
    // SIsMember above leaves it out.
    auto listed = kv.Command({"LPOS", command::kDxmDelImageList, picture.id});
    if (listed && !listed->is_nil()) continue;
    members.push_back(picture);
  }
  return members;
}

// Each text needs exactly one {} for the error, since the caller picks it at run time and fmt
// cannot check it while compiling.
const char* EnqueueFailureLog(tasks::EnqueueStep step) {
  switch (step) {
    case tasks::EnqueueStep::Encode: return "【pullserverimagelogicService】--解析HTML 2-error-: {}";
    case tasks::EnqueueStep::Build: return "【pullserverimagelogicService】-could not create task-3-error-: {}";
    default: return "【pullserverimagelogicService】-could not create task-4-error-: {}";
  }
}

}  // namespace

void PullServerImagePass(const command::Context& ctx, int64_t shop_id) {
  if (shop_id == 0) return;
  spdlog::info("【pullserverimagelogicService】---开始一次图片列表查询--shop_id={}", shop_id);
  auto shop = tools::LoadAlbumShop(ctx, shop_id);
  // Two cases end the pass here: the lookup failed, or it worked but gave no shop.
  if (!shop || !shop->has_value()) return;
  tools::AlbumRead read = tools::ReadAlbumPage(ctx, (*shop)->cookie, 100);
  if (read.transport) return;
  if (!read.pictures) {
    spdlog::error("【pullserverimagelogicService】--解析HTML 1-error-: {}", read.pictures.error());
    return;
  }
  const auto members = ToCheck(ctx.kv, *read.pictures);
  if (members.empty()) {
    spdlog::info("【pullserverimagelogicService】--当前云端没有要删除的图片: shop_id={}", shop_id);
    return;
  }
  platform::queue::Client client(ctx.kv);
  for (const auto& picture : members) {
    const models::DelImagePayload payload{picture.id, picture.address};
    tasks::EnqueueOutcome queued = tasks::Enqueue(client, payload, tasks::DelImageOptions());
    if (!queued.ok()) {
      spdlog::error(fmt::runtime(EnqueueFailureLog(queued.failed)), queued.error);
      // The first failure ends the pass. Tasks queued before it stay queued, and the remaining
      // pictures are not tried in this pass.
      return;
    }
    spdlog::info("【pullserverimagelogicService】---5---压入清除图片数据--id={}", queued.task_id);
  }
  std::this_thread::sleep_for(kPauseAfterErp);
}

}  // namespace quvix::service
