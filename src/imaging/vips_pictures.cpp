// The picture module (libquvix_imaging.so): the program's decoders over libvips, loaded the first
// time a picture is read so that a start-up maps none of libvips' libraries.
#include <vips/vips8>

#include "platform/image_module.h"

namespace quvix::platform {

namespace {

// Decoders meant for trusted files stay off, and of the rest only JPEG and PNG may read a photo,
// whatever its content claims to be. One thread per operation: with several, this libvips can lose
// a decoder's error in one of them (about one picture cut short in twenty then passed its decode)
// or stop on an assertion; the program's pictures are small and its workers run side by side.
bool StartVips() {
  static const bool started = [] {
    if (VIPS_INIT("quvix") != 0) return false;
    vips_concurrency_set(1);
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    vips_operation_block_set("VipsForeignLoadJpeg", FALSE);
    vips_operation_block_set("VipsForeignLoadPng", FALSE);
    return true;
  }();
  return started;
}

// Runs one libvips step; its exception becomes the error text. libvips keeps a process-wide
// error buffer, cleared here so the next failure does not carry this one's text.
template <typename Step>
auto Vips(Step step) -> decltype(step()) {
  if (!StartVips()) return Fail("图片库初始化失败");
  try {
    return step();
  } catch (const vips::VError& e) {
    std::string text = e.what();
    vips_error_clear();
    return Fail(text);
  }
}

std::string Encode(const vips::VImage& image, const char* suffix, int quality) {
  void* buffer = nullptr;
  size_t size = 0;
  auto options = vips::VImage::option();
  if (quality > 0) options->set("Q", quality);
  image.write_to_buffer(suffix, &buffer, &size, options);
  std::string bytes(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return bytes;
}

Result<ImageSize> VipsReadSize(const std::filesystem::path& path) {
  return Vips([&]() -> Result<ImageSize> {
    // Opening is lazy: width and height come from the header, pixels are never decoded.
    vips::VImage image = vips::VImage::new_from_file(path.string().c_str(),
                                                     vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return ImageSize{image.width(), image.height()};
  });
}

Result<std::string> VipsResizeExact(const std::filesystem::path& path, int width, int height, PictureKind encode_as) {
  return Vips([&]() -> Result<std::string> {
    // Forced size: both sides exactly as asked; no EXIF turn, the pixels as stored.
    vips::VImage scaled = vips::VImage::thumbnail(
        path.string().c_str(), width,
        vips::VImage::option()->set("height", height)->set("size", VIPS_SIZE_FORCE)->set("no_rotate", true));
    return encode_as == PictureKind::Png ? Encode(scaled, ".png", 0) : Encode(scaled, ".jpg", 75);
  });
}

Result<ImageSize> VipsDecode(std::string_view bytes) {
  return Vips([&]() -> Result<ImageSize> {
    vips::VImage image = vips::VImage::new_from_buffer(
        bytes.data(), bytes.size(), "",
        vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)->set("access", VIPS_ACCESS_SEQUENTIAL));
    // Pulls every pixel through the decoder a strip at a time: no full copy is held.
    (void)image.avg();
    return ImageSize{image.width(), image.height()};
  });
}

Result<std::string> VipsThumbnailJpeg(const std::filesystem::path& path, int side) {
  return Vips([&]() -> Result<std::string> {
    vips::VImage thumb =
        vips::VImage::thumbnail(path.string().c_str(), side, vips::VImage::option()->set("size", VIPS_SIZE_DOWN));
    return Encode(thumb, ".jpg", 80);
  });
}

constexpr ImagingOps kOps{VipsReadSize, VipsResizeExact, VipsDecode, VipsThumbnailJpeg};

}  // namespace

}  // namespace quvix::platform

extern "C" __attribute__((visibility("default"))) const void* quvix_imaging_ops() { return &quvix::platform::kOps; }
