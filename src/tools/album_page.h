#pragma once
// The ERP album page read as data: each picture's album id and address, or a clear error when the
// page is not the album at all (the login form of an expired cookie, an error page).
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace quvix::tools {

struct AlbumPicture {
  std::string id;       // the album's id, as delPic takes it
  std::string address;  // the src, album origins removed
};

inline constexpr const char* kAlbumLoginPage = "店铺登录已失效,请重新导入cookie";
inline constexpr const char* kAlbumNotAlbum = "读取到的不是相册页面";

// Pictures in page order; those without an id or an address are left out. origins are cut from
// the addresses wherever they occur (the album serves pictures under two origins).
Result<std::vector<AlbumPicture>> ParseAlbumPage(std::string_view html, const std::vector<std::string>& origins);

}  // namespace quvix::tools
