// The picture functions of the program: signature checks here, decoding in the picture module,
// which is loaded once, on the first call that needs it.
#include "platform/image.h"

#include <array>
#include <fstream>

#include "platform/image_module.h"
#include "platform/os/module.h"

namespace quvix::platform {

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

Result<ImageSize> ReadImageSize(const std::filesystem::path& path) {
  return os::WithModule<ImagingOps>([&](const ImagingOps& m) { return m.read_size(path); });
}

Result<std::string> ResizeExact(const std::filesystem::path& path, int width, int height, PictureKind encode_as) {
  if (encode_as == PictureKind::Unknown) return Fail("不支持的图片格式");
  return os::WithModule<ImagingOps>([&](const ImagingOps& m) { return m.resize_exact(path, width, height, encode_as); });
}

Result<ImageSize> DecodePicture(std::string_view bytes) {
  if (PictureKindOf(bytes) == PictureKind::Unknown) return Fail("不是 JPEG 或 PNG 图片");
  return os::WithModule<ImagingOps>([&](const ImagingOps& m) { return m.decode(bytes); });
}

Result<std::string> ThumbnailJpeg(const std::filesystem::path& path, int side) {
  if (!HasPhotoSignature(path)) return Fail("不是 JPEG 或 PNG 图片");
  return os::WithModule<ImagingOps>([&](const ImagingOps& m) { return m.thumbnail_jpeg(path, side); });
}

}  // namespace quvix::platform
