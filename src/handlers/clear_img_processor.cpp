// The album check worker: an album picture of ours joins the delete list once its listing has been
// published for the shop's del_image_speed seconds.
#include "handlers/clear_img_processor.h"

#include <ctime>

#include <spdlog/spdlog.h>

#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "models/local_upload.h"
#include "models/payloads.h"
#include "store/photo_store.h"
#include "store/product_store.h"

namespace quvix::handlers {

Result<bool> ListForDeletion(platform::Kv& kv, const std::string& server_image_id, int64_t image_task_id) {
  // Every check pass queues a waiting picture again: only its first listing may append. An id
  // whose entry outlived its place on the list (the process died after taking it) goes back on.
  static platform::Script list_once(R"(
local fresh = redis.call('HSETNX', KEYS[1], ARGV[1], ARGV[2]) == 1
if fresh or not redis.call('LPOS', KEYS[2], ARGV[1]) then
  redis.call('RPUSH', KEYS[2], ARGV[1])
  return 1
end
return 0)");
  auto listed = kv.Eval(list_once, {command::kImageDxmServerHash, command::kDxmDelImageList},
                        {server_image_id, std::to_string(image_task_id)});
  if (!listed) return listed.failure();
  return listed->integer == 1;
}

Status ClearImgProcessor::ProcessTask(const platform::queue::Task& task) const {
  spdlog::info("【ClearImgProcessor】----beg----");
  auto payload = models::DecodeDelImagePayload(task.payload);
  if (!payload) return Status::Ok();
  spdlog::info("【ClearImgProcessor】----1----server_image_id={}", payload->image_id);
  if (payload->cmdtype != models::kCheckImage) return Status::Ok();
  if (payload->image_url.empty()) {
    spdlog::info("【ClearImgProcessor】----image_url 空----- image_url={}", payload->image_url);
    return Status::Ok();
  }
  doCheckImageStatus(payload->image_url, payload->image_id);
  return Status::Ok();
}

void ClearImgProcessor::doCheckImageStatus(const std::string& image_url, const std::string& server_image_id) const {
  if (server_image_id.empty()) return;
  auto found = store::UploadedPhotoAt(ctx_.db, image_url);
  if (!found || !found->has_value()) return;
  const models::ImageTask& image = **found;
  auto product = store::ProductOfGroup(ctx_.db, image.shop_id, image.quote_id, image.group_id);
  if (!product || !product->has_value()) return;
  const int64_t update_time = (*product)->update_time;
  if (update_time == 0) return;
  // A refusal stamps update_time too, and a draft in the ERP still shows its pictures: only a
  // published listing lets them go.
  if ((*product)->status != models::kProductPublished) {
    spdlog::info("【ClearImgProcessor】----产品未发布,保留图片---server_image_id={}", server_image_id);
    return;
  }
  // The photo's own shop decides, whichever shop is active now.
  auto ini = command::GetCommonIni(ctx_, std::to_string(image.shop_id));
  if (!ini) {
    spdlog::error("-fa_system_ini---出错---0-2-error-: {}", ini.error());
    return;
  }
  if (static_cast<int64_t>(std::time(nullptr)) - update_time < ini->del_image_speed) {
    spdlog::info("--删除时间小于 {}s,跳出---", ini->del_image_speed);
    return;
  }
  auto listed = ListForDeletion(ctx_.kv, server_image_id, image.id);
  if (!listed)
    spdlog::error("【ClearImgProcessor】----写入删除列表失败---server_image_id={}: {}", server_image_id,
                  listed.error());
}

}  // namespace quvix::handlers
