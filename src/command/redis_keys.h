#pragma once
// The coordination keys kept in Redis beside the queue.
#include <cstdint>
#include <string>
#include <string_view>

namespace quvix::command {

inline constexpr const char* kCommonIniHash = "COMMON_INI_HASH";
inline constexpr const char* kImageDelSet = "IMAGE_DEL_SET";
// Album picture id → image task id, written once per picture before the id joins the list.
inline constexpr const char* kImageDxmServerHash = "IMAGE_DXM_SERVER_HASH";
// Album picture ids waiting for deletion, oldest first.
inline constexpr const char* kDxmDelImageList = "DXM_DEL_IMAGE_LIST";
inline constexpr int64_t kDayKeyLifetime = 86400;

// Per shop and day: image task id → the one upload token allowed to run.
inline std::string ImgUploadUuidHash(std::string_view date, int64_t shop_id) {
  return "IMG_UPLOAD_UUID_HASH:" + std::string(date) + ":" + std::to_string(shop_id);
}
// Per shop and day: image group id → photos stored.
inline std::string UploadGoodsHash(std::string_view date, int64_t shop_id) {
  return "UPLOAD_GOODS_HASH:" + std::string(date) + ":" + std::to_string(shop_id);
}
// Per shop and day: "<image task id>:<upload token>" of every photo counted in UPLOAD_GOODS_HASH:.
inline std::string UploadCountedSet(std::string_view date, int64_t shop_id) {
  return "UPLOAD_GOODS_COUNTED:" + std::string(date) + ":" + std::to_string(shop_id);
}
inline std::string PublishLock(int64_t shop_id, int64_t group_id, std::string_view quote_id) {
  return "publish_lock:" + std::to_string(shop_id) + ":" + std::to_string(group_id) + ":" + std::string(quote_id);
}
// Set while a listing is on its way to the ERP; one still there at the next delivery of the same
// task means the process died between sending and recording the answer.
inline std::string PublishSending(int64_t product_id) { return "publish_sending:" + std::to_string(product_id); }
inline std::string GoodsIdSet(int64_t shop_id) { return "GOODS_ID_SET:" + std::to_string(shop_id); }
// Per shop: field yunup_tasknum counts draft tasks up to 100.
inline std::string YunupTaskNumHash(int64_t shop_id) { return "YUNUP_TASKNUM_HASH:" + std::to_string(shop_id); }
// Set while a draft-box listing is on its way to the ERP (as PublishSending for local uploads).
inline std::string DraftSending(int64_t goods_bid) { return "draft_sending:" + std::to_string(goods_bid); }

}  // namespace quvix::command
