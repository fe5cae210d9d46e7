#pragma once
// Picture facts over libvips, reading only the file's header.
#include <filesystem>

#include "platform/result.h"

namespace quvix::platform {

struct ImageSize {
  int width = 0;
  int height = 0;
};

Result<ImageSize> ReadImageSize(const std::filesystem::path& path);

}  // namespace quvix::platform
