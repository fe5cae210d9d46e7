// The ERP album calls of the clean-up: the shop whose cookie reads the album, the album's first
// page, delPic, and emptying the first page at once ("7.删云端图").
#include "tools/album_erp.h"

#include <set>

#include <spdlog/spdlog.h>

#include "models/local_upload.h"
#include "platform/http_client.h"
#include "store/photo_store.h"
#include "store/shop_store.h"
#include "tools/erp_client.h"

namespace quvix::tools {

namespace {

// Reads one page of a shop's ERP album and deletes pictures from it. DelDxmYunImage drives the
// path: the shop and its cookie come from the store, the page is parsed into ids and addresses,
// the addresses are checked against the store, and the remaining ids go out in one delete request.
// The check has to come before the delete, because it decides which ids are sent. No state is kept
// between calls; the cookie loaded first goes with both requests.
std::string ListPath(int page_size) {
  return "/album/list.htm?pageNo=1&pageSize=" + std::to_string(page_size) +
         "&name=&fullCid=&startTime=&endTime=&fileType=0";
}

std::string JoinIds(const std::vector<std::string>& ids) {
  std::string joined;
  for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
  return joined;
}

// Addresses of pictures whose product is still waiting to be published (or saved), so the
// listing on its way still needs them.
Result<std::set<std::string>> StillNeeded(const command::Context& ctx, const std::vector<AlbumPicture>& pictures) {
  std::vector<std::string> addresses;
  addresses.reserve(pictures.size());
  for (const auto& p : pictures) addresses.push_back(p.address);
  return store::AddressesStillNeeded(ctx.db, addresses);
}

ClearAlbumOutcome Failed(std::string message) { return {false, std::move(message), 0, 0}; }

}  // namespace

Result<std::optional<AlbumShop>> LoadAlbumShop(const command::Context& ctx, int64_t shop_id) {
  auto shop = store::OpenShop(ctx.db, ctx.secrets, shop_id);
  // The outer result fails on a lookup error, while a shop that is not found is a success holding
  // nullopt, so callers have to test both.
  if (!shop) return shop.failure();
  if (!shop->has_value()) return std::optional<AlbumShop>();
  return std::optional<AlbumShop>(AlbumShop{shop_id, (*shop)->puid, std::move((*shop)->cookie)});
}

bool SameAccount(const AlbumShop& a, const AlbumShop& b) {
  if (a.shop_id == b.shop_id) return true;
  // A puid of 0 never matches: shops 3 and 4, both with puid 0, count as separate accounts.
  return a.puid != 0 && a.puid == b.puid;
}

std::vector<std::string> AlbumOrigins(const command::AppSettings& settings) {
  return {settings.endpoints.album_image, settings.endpoints.album_file};
}

AlbumRead ReadAlbumPage(const command::Context& ctx, const std::string& cookie, int page_size) {
  ErpClient erp(ctx.settings.endpoints, ctx.settings.http, cookie);
  auto response = erp.Get(ListPath(page_size));
  if (!response) return {response.failure(), true};
  // transport stays false here, so DelDxmYunImage reports a status such as 500 through the page
  // error text rather than as a failed request.
  if (response->status != 200)
    return {Fail(std::string(kAlbumNotAlbum) + ": HTTP " + std::to_string(response->status)), false};
  return {ParseAlbumPage(response->body, AlbumOrigins(ctx.settings)), false};
}

Result<std::string> DelServerPicture(const command::Context& ctx, const std::string& ids, const std::string& cookie) {
  // This call goes out with the HTTP client's own agent, not the browser's.
  platform::HttpRequest request;
  request.method = "POST";
  request.url = ctx.settings.endpoints.erp + "/album/delPic.json";
  request.headers = {{"cookie", cookie}, {"Accept", "*/*"}, {"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = platform::FormEncode({{"ids", ids}});
  request.connect_timeout_s = ctx.settings.http.connect_s;
  request.timeout_s = ctx.settings.http.total_s;
  auto response = platform::Perform(request);
  if (!response) {
    spdlog::error("[ClearImgProcessor]---获取数据错误---{}", response.error());
    return response.failure();
  }
  return std::move(response->body);
}

ClearAlbumOutcome DelDxmYunImage(const command::Context& ctx, int64_t shop_id) {
  if (shop_id == 0) return Failed("店铺不能ID为空");
  auto shop = LoadAlbumShop(ctx, shop_id);
  if (!shop) return Failed("查询店铺信息出错");
  if (!shop->has_value()) return Failed("查询不到店铺信息2");
  AlbumRead read = ReadAlbumPage(ctx, (*shop)->cookie, 300);
  if (read.transport) return Failed("请求出错");
  if (!read.pictures) return Failed("解析HTML出错: " + read.pictures.error());
  if (read.pictures->empty()) return {true, "云端所有图片已删除完成", 0, 0};

  // A failed lookup ends the run before anything is deleted, since the needed pictures could not
  // be told from the rest.
  auto needed = StillNeeded(ctx, *read.pictures);
  if (!needed) {
    spdlog::error("[DelDxmYunImage] 查询发布中的图片失败: {}", needed.error());
    return Failed("查询发布中的图片出错");
  }
  std::vector<std::string> ids;
  for (const auto& picture : *read.pictures)
    if (!needed->count(picture.address)) ids.push_back(picture.id);
  // ids is a subset of the page, so the subtraction cannot wrap: 300 pictures with 12 still needed
  // give 288 ids and a kept of 12.
  const auto kept = static_cast<int64_t>(read.pictures->size() - ids.size());
  if (ids.empty()) return {true, "删除服务器图片成功", 0, kept};

  const std::string joined = JoinIds(ids);
  spdlog::info("delimageIdsStr={}", joined);
  auto body = DelServerPicture(ctx, joined, (*shop)->cookie);
  if (!body) return Failed("删除出错");
  auto reply = DecodeEnvelope(*body);
  if (!reply) return Failed("解析json出错");
  // Any code but 0 is a failure here, kDelPicRetryLater included; this function does not retry.
  if (reply->code != kDelPicDone) return Failed("删除图片，解析响应内容失败");
  // deleted counts the ids sent, not a figure taken from the reply.
  return {true, "删除服务器图片成功", static_cast<int64_t>(ids.size()), kept};
}

}  // namespace quvix::tools
