#pragma once
// Picture facts over libvips, reading only the file's header. Only JPEG and PNG decoders run:
// photo folders are the seller's, but what lands in them is not always.
#include <filesystem>

#include "platform/result.h"

namespace quvix::platform {

struct ImageSize {
  int width = 0;
  int height = 0;
};

Result<ImageSize> ReadImageSize(const std::filesystem::path& path);

// True when the file starts with the JPEG or PNG signature.
bool HasPhotoSignature(const std::filesystem::path& path);

}  // namespace quvix::platform
