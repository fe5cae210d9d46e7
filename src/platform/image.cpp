#include "platform/image.h"


#include <vips/vips8>

namespace quvix::platform {

namespace {

bool StartVips() {
  static const bool started = VIPS_INIT("quvix") == 0;
  return started;
}

}  // namespace

Result<ImageSize> ReadImageSize(const std::filesystem::path& path) {
  if (!StartVips()) return Fail("图片库初始化失败");
  try {
    // Opening is lazy: width and height come from the header, pixels are never decoded.
    vips::VImage image = vips::VImage::new_from_file(path.string().c_str(),
                                                     vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return ImageSize{image.width(), image.height()};
  } catch (const vips::VError& e) {
    std::string text = e.what();
    vips_error_clear();  // libvips keeps a process-wide error buffer
    return Fail(text);
  }
}

}  // namespace quvix::platform
