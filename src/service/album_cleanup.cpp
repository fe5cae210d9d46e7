// The album clean-up: up to ten listed pictures per pass are deleted through the ERP, then their
// records and, when the photo's shop asks for it, the local files are tidied.
#include "service/album_cleanup.h"

#include <charconv>
#include <chrono>
#include <map>
#include <thread>

#include <spdlog/spdlog.h>

#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "platform/text.h"
#include "sse/progress.h"
#include "store/photo_store.h"
#include "tools/batch_photo.h"
#include "tools/erp_client.h"
#include "tools/local_photos.h"

namespace quvix::service {

namespace {

constexpr auto kPauseAfterErp = std::chrono::milliseconds(300);

Result<std::vector<std::string>> PopIds(platform::Kv& kv, int64_t count) {
  auto popped = kv.Command({"LPOP", command::kDxmDelImageList, std::to_string(count)});
  if (!popped) return popped.failure();
  std::vector<std::string> ids;
  for (const auto& element : popped->elements) ids.push_back(element.str);
  return ids;
}

// Back at the head, first id first.
void PutBack(platform::Kv& kv, const std::vector<ListedPicture>& pictures) {
  if (pictures.empty()) return;
  std::vector<std::string> argv{"LPUSH", command::kDxmDelImageList};
  for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) argv.push_back(it->id);
  if (auto pushed = kv.Command(argv); !pushed)
    spdlog::error("[ClearImgProcessor]---放回删除列表失败---{}", pushed.error());
}

// Off the list for good: the album check lists them again while they remain in the album.
void DropListing(platform::Kv& kv, const std::vector<ListedPicture>& pictures) {
  for (const auto& p : pictures)
    if (auto dropped = kv.HDel(command::kImageDxmServerHash, p.id); !dropped)
      spdlog::error("[ClearImgProcessor]---删除记录失败---{}: {}", p.id, dropped.error());
}

// The photo's file may still be needed by a photo row of another batch of the same folder (however
// it was spelled) that is not uploaded yet, or whose product is not published.
Result<bool> FileStillNeeded(const command::Context& ctx, const models::ImageTask& image) {
  auto others = store::OtherPhotosStillNeedingFile(ctx.db, image);
  if (!others) return others.failure();
  for (const auto& other : *others)
    if (tools::SameBatchPhotoFile(other, image)) return true;
  return false;
}

void DeleteLocalFile(const command::Context& ctx, const ListedPicture& picture) {
  const models::ImageTask& image = picture.image;
  spdlog::info("【ClearImgProcessor】----7-删除本地图片---server_image_id={}", picture.id);
  auto needed = FileStillNeeded(ctx, image);
  if (!needed || *needed) {
    spdlog::info("【ClearImgProcessor】----本地图片仍被其他任务使用,保留---{}{}/{}", image.parent_path,
                 image.xinghaostr, image.localpath);
    return;
  }
  const tools::LocalDelete done = tools::DeleteLocalPhoto(image.parent_path, image.xinghaostr, image.localpath);
  if (done.file_deleted) sse::PushProgress(ctx.kv, "[LOCALUP]本地删除成功" + done.file.string());
  else spdlog::info("【ClearImgProcessor】----本地图片未删除---{}: {}", done.file.string(), done.refused);
  for (const auto& folder : done.removed_folders)
    sse::PushProgress(ctx.kv, "[LOCALUP]空文件夹删除成功" + folder.string());
  for (const auto& error : done.folder_errors) spdlog::error("删除空文件夹失败: {}", error);
}

void Tidy(const command::Context& ctx, const ListedPicture& picture) {
  if (auto removed = ctx.kv.SRem(command::kImageDelSet, picture.image.image_url); !removed)
    spdlog::error("[ClearImgProcessor]---IMAGE_DEL_SET 删除失败---{}", removed.error());
  if (auto dropped = ctx.kv.HDel(command::kImageDxmServerHash, picture.id); !dropped)
    spdlog::error("[ClearImgProcessor]---删除记录失败---{}", dropped.error());
  // The photo's own shop says whether its local files go too.
  auto ini = command::GetCommonIni(ctx, std::to_string(picture.image.shop_id));
  if (!ini) {
    spdlog::error("-fa_system_ini---出错---0-2-error-: {}", ini.error());
    return;
  }
  if (ini->del_local_image == 1) DeleteLocalFile(ctx, picture);
}

// The photo behind a listed id, when the listing is still whole.
Result<std::optional<models::ImageTask>> ListedImage(const command::Context& ctx, const std::string& id) {
  auto field = ctx.kv.HGet(command::kImageDxmServerHash, id);
  if (!field) return field.failure();
  if (!field->has_value()) return std::optional<models::ImageTask>();
  const int64_t image_id = platform::ParseWhole<int64_t>(**field).value_or(0);
  return store::FindPhoto(ctx.db, image_id);
}

// Splits popped ids: pictures of the active shop's account are sent now; those of another
// account wait at the tail for their own shop; ids without a photo are dropped.
std::vector<ListedPicture> SortPopped(const command::Context& ctx, const tools::AlbumShop& active,
                                      const std::vector<std::string>& ids) {
  enum class Owner { Ours, OtherAccount, Gone };
  std::vector<ListedPicture> ours;
  std::map<int64_t, Owner> owners;
  for (const auto& id : ids) {
    auto image = ListedImage(ctx, id);
    if (!image) {
      spdlog::error("[ClearImgProcessor]---读取删除记录失败---{}: {}", id, image.error());
      PutBack(ctx.kv, {{id, {}}});
      continue;
    }
    if (!image->has_value()) {
      DropListing(ctx.kv, {{id, {}}});
      continue;
    }
    const int64_t shop_id = (*image)->shop_id;
    if (!owners.count(shop_id)) {
      auto shop = tools::LoadAlbumShop(ctx, shop_id);
      owners[shop_id] = !shop                                ? Owner::OtherAccount  // unknown now: wait
                        : !shop->has_value()                 ? Owner::Gone
                        : tools::SameAccount(**shop, active) ? Owner::Ours
                                                             : Owner::OtherAccount;
    }
    switch (owners[shop_id]) {
      case Owner::Ours: ours.push_back({id, std::move(**image)}); break;
      case Owner::Gone: DropListing(ctx.kv, {{id, {}}}); break;
      case Owner::OtherAccount:
        if (auto pushed = ctx.kv.RPush(command::kDxmDelImageList, id); !pushed)
          spdlog::error("[ClearImgProcessor]---放回删除列表失败---{}", pushed.error());
        break;
    }
  }
  return ours;
}

std::string JoinIds(const std::vector<ListedPicture>& pictures) {
  std::string joined;
  for (const auto& p : pictures) joined += (joined.empty() ? "" : ",") + p.id;
  return joined;
}

}  // namespace

void doDelImages(const command::Context& ctx, const std::vector<ListedPicture>& pictures, const std::string& cookie) {
  const std::string ids = JoinIds(pictures);
  spdlog::info("【ClearImgProcessor】----6----server_image_id={}", ids);
  auto body = tools::DelServerPicture(ctx, ids, cookie);
  if (!body) {
    // The answer was lost, not refused: try the same ids again next pass.
    PutBack(ctx.kv, pictures);
    return;
  }
  spdlog::info("【ClearImgProcessor】----6--0--server_image_id={}---respdata={}", ids, *body);
  auto reply = tools::DecodeEnvelope(*body);
  if (!reply) {
    DropListing(ctx.kv, pictures);
    return;
  }
  if (reply->code == tools::kDelPicRetryLater) {
    PutBack(ctx.kv, pictures);
    return;
  }
  if (reply->code != tools::kDelPicDone) {
    spdlog::error("【ClearImgProcessor】----6-1--删除被拒绝--code={} msg={}", reply->code, reply->MsgText());
    DropListing(ctx.kv, pictures);
    return;
  }
  sse::PushProgress(ctx.kv, "[LOCALUP]服务器删除成功,删除数量：" + std::to_string(pictures.size()));
  spdlog::info("服务器删除成功,删除数量=={}==={}", pictures.size(), ids);
  for (const auto& picture : pictures) Tidy(ctx, picture);
}

void ClearImagePass(const command::Context& ctx, int64_t shop_id) {
  if (shop_id == 0) return;
  spdlog::info("【clearimagelogic】---开始一次图片列表查询--shop_id={}", shop_id);
  auto shop = tools::LoadAlbumShop(ctx, shop_id);
  if (!shop || !shop->has_value()) return;
  auto length = ctx.kv.LLen(command::kDxmDelImageList);
  if (!length) return;
  const int64_t count = std::min(*length, kDeletesPerPass);
  if (count == 0) {
    spdlog::info("[ClearImgProcessor]---当前没有要删除的数据-----");
    return;
  }
  auto ids = PopIds(ctx.kv, count);
  if (!ids) return;
  if (ids->empty()) {
    spdlog::info("[ClearImgProcessor]无任务");
    return;
  }
  const auto ours = SortPopped(ctx, **shop, *ids);
  if (ours.empty()) return;
  doDelImages(ctx, ours, (*shop)->cookie);
  std::this_thread::sleep_for(kPauseAfterErp);
}

}  // namespace quvix::service
