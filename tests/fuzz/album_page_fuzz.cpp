// libFuzzer target: the album page reader takes whatever the ERP (or a proxy, or a broken
// connection) sends, so no page may crash it, leak, or yield a picture without id or address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/album_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  auto pictures = quvix::tools::ParseAlbumPage(page, {"https://img.album.example/", "https://files.album.example/"});
  if (pictures)
    for (const auto& picture : *pictures)
      if (picture.id.empty() || picture.address.empty()) __builtin_trap();
  return 0;
}
