// "7.删云端图" on the publish page: empties album page 1 of the active shop at once.
#include <spdlog/spdlog.h>

#include "command/active_shop.h"
#include "main/app.h"
#include "main/method_args.h"
#include "tools/album_erp.h"

namespace quvix::app {

namespace {

nlohmann::ordered_json ClearAlbumPictures(App& app, const platform::MethodArgs&) {
  // The id is read once and kept, so the check and the deletion concern the same shop even if the
  // active shop changes in between.
  const int64_t shop_id = command::TheActiveShop().id();
  // An id of 0 means no shop is active; nothing is deleted then.
  if (shop_id == 0) return Failed("必须开启一个店铺");
  tools::ClearAlbumOutcome outcome = tools::DelDxmYunImage(app.ctx, shop_id);
  if (!outcome.ok) {
    spdlog::error("[ClearYunduanImage] {}", outcome.message);
    return Failed(outcome.message);
  }
  auto answer = Succeeded("操作成功,删除 " + std::to_string(outcome.deleted) + " 张,保留发布中的产品图片 " +
                          std::to_string(outcome.kept) + " 张");
  // Both counts are also sent as numbers, so the page need not pick them out of the message.
  answer["deleted"] = outcome.deleted;
  answer["kept"] = outcome.kept;
  return answer;
}

}  // namespace

void RegisterAlbumMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry, {{"ClearYunduanImage", ClearAlbumPictures}});
}

}  // namespace quvix::app
