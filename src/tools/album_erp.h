#pragma once
// The ERP album calls of the clean-up: the shop whose cookie reads the album, the album's first
// page, delPic, and emptying the first page at once ("7.删云端图").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/context.h"
#include "platform/result.h"
#include "tools/album_page.h"

namespace quvix::tools {

inline constexpr int64_t kDelPicDone = 0;
inline constexpr int64_t kDelPicRetryLater = 2005;

struct AlbumShop {
  int64_t shop_id = 0;
  int64_t puid = 0;  // the ERP account; shops of one account share one album
  std::string cookie;
};

// The fa_shop row of an ERP shop id with its cookie opened; nullopt when there is none.
Result<std::optional<AlbumShop>> LoadAlbumShop(const command::Context& ctx, int64_t shop_id);

// Whether two shops read and write the same album.
bool SameAccount(const AlbumShop& a, const AlbumShop& b);

// The origins the album serves pictures under, cut from page addresses.
std::vector<std::string> AlbumOrigins(const command::AppSettings& settings);

// GET of album page 1. A transport failure and a page that is not the album are both errors;
// `transport` tells them apart.
struct AlbumRead {
  Result<std::vector<AlbumPicture>> pictures;
  bool transport = false;
};
AlbumRead ReadAlbumPage(const command::Context& ctx, const std::string& cookie, int page_size);

// POST /album/delPic.json: the reply body, or the transport error.
Result<std::string> DelServerPicture(const command::Context& ctx, const std::string& ids, const std::string& cookie);

// Empties album page 1 of a shop, keeping the pictures of our products still on their way to
// the ERP. message is the seller's text; ok false comes with a failure message.
struct ClearAlbumOutcome {
  bool ok = false;
  std::string message;
  int64_t deleted = 0;
  int64_t kept = 0;
};
ClearAlbumOutcome DelDxmYunImage(const command::Context& ctx, int64_t shop_id);

}  // namespace quvix::tools
