#include "platform/image.h"

#include <array>
#include <fstream>
#include <string_view>

#include <vips/vips8>

namespace quvix::platform {

namespace {

// Decoders meant for trusted files stay off, and of the rest only JPEG and PNG may read a photo,
// whatever its content claims to be.
bool StartVips() {
  static const bool started = [] {
    if (VIPS_INIT("quvix") != 0) return false;
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    vips_operation_block_set("VipsForeignLoadJpeg", FALSE);
    vips_operation_block_set("VipsForeignLoadPng", FALSE);
    return true;
  }();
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

Result<std::string> ResizeExact(const std::filesystem::path& path, int width, int height, PhotoFormat format) {
  if (!StartVips()) return Fail("图片库初始化失败");
  try {
    // Forced size: both sides exactly as asked; no EXIF turn, the pixels as stored.
    vips::VImage scaled = vips::VImage::thumbnail(path.string().c_str(), width,
                                                  vips::VImage::option()
                                                      ->set("height", height)
                                                      ->set("size", VIPS_SIZE_FORCE)
                                                      ->set("no_rotate", true));
    void* buffer = nullptr;
    size_t size = 0;
    if (format == PhotoFormat::Jpeg)
      scaled.write_to_buffer(".jpg", &buffer, &size, vips::VImage::option()->set("Q", 75));
    else
      scaled.write_to_buffer(".png", &buffer, &size);
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
  } catch (const vips::VError& e) {
    std::string text = e.what();
    vips_error_clear();
    return Fail(text);
  }
}

PictureKind PictureKindOf(std::string_view bytes) {
  constexpr std::string_view kJpeg("\xFF\xD8\xFF", 3);
  constexpr std::string_view kPng("\x89PNG\r\n\x1A\n", 8);
  if (bytes.starts_with(kJpeg)) return PictureKind::Jpeg;
  if (bytes.starts_with(kPng)) return PictureKind::Png;
  return PictureKind::Unknown;
}

bool HasPhotoSignature(const std::filesystem::path& path) {
  std::array<char, 8> head{};
  std::ifstream in(path, std::ios::binary);
  in.read(head.data(), head.size());
  return PictureKindOf(std::string_view(head.data(), static_cast<size_t>(in.gcount()))) != PictureKind::Unknown;
}

Result<ImageSize> DecodePicture(std::string_view bytes) {
  if (!StartVips()) return Fail("图片库初始化失败");
  if (PictureKindOf(bytes) == PictureKind::Unknown) return Fail("不是 JPEG 或 PNG 图片");
  try {
    vips::VImage image = vips::VImage::new_from_buffer(
        bytes.data(), bytes.size(), "", vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    // Pulls every pixel through the decoder.
    vips::VImage decoded = image.copy_memory();
    return ImageSize{decoded.width(), decoded.height()};
  } catch (const vips::VError& e) {
    std::string text = e.what();
    vips_error_clear();
    return Fail(text);
  }
}

Result<std::string> ThumbnailJpeg(const std::filesystem::path& path, int side) {
  if (!StartVips()) return Fail("图片库初始化失败");
  if (!HasPhotoSignature(path)) return Fail("不是 JPEG 或 PNG 图片");
  try {
    vips::VImage thumb = vips::VImage::thumbnail(path.string().c_str(), side,
                                                 vips::VImage::option()->set("size", VIPS_SIZE_DOWN));
    void* buffer = nullptr;
    size_t size = 0;
    thumb.write_to_buffer(".jpg", &buffer, &size, vips::VImage::option()->set("Q", 80));
    std::string out(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return out;
  } catch (const vips::VError& e) {
    std::string text = e.what();
    vips_error_clear();
    return Fail(text);
  }
}

}  // namespace quvix::platform
