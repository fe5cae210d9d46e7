#pragma once
// The contract between the program and its picture module, libquvix_imaging.so: libvips and the
// hundred libraries under it are mapped when the first picture is read, not at every start.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/image.h"
#include "platform/result.h"

namespace quvix::platform {

// The module's decoders, as image.h describes them; the signature checks stay in the program.
struct ImagingOps {
  static constexpr const char* kModuleFile = "libquvix_imaging.so";
  static constexpr const char* kEntrySymbol = "quvix_imaging_ops";
  static constexpr const char* kModuleLabel = "图片模块";
  Result<ImageSize> (*read_size)(const std::filesystem::path& path);
  Result<std::string> (*resize_exact)(const std::filesystem::path& path, int width, int height, PictureKind encode_as);
  Result<ImageSize> (*decode)(std::string_view bytes);
  Result<std::string> (*thumbnail_jpeg)(const std::filesystem::path& path, int side);
};

}  // namespace quvix::platform
