#pragma once
// Picture facts over libvips, reading only the file's header. Only JPEG and PNG decoders run:
// photo folders are the seller's, but what lands in them is not always.
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace quvix::platform {

struct ImageSize {
  int width = 0;
  int height = 0;
};

Result<ImageSize> ReadImageSize(const std::filesystem::path& path);

enum class PhotoFormat { Jpeg, Png };

// The photo scaled to exactly width x height (aspect not kept) with Lanczos-3, shrinking on load
// where the decoder can, then encoded: JPEG at quality 75 or PNG at the default compression.
Result<std::string> ResizeExact(const std::filesystem::path& path, int width, int height, PhotoFormat format);

// True when the file starts with the JPEG or PNG signature.
bool HasPhotoSignature(const std::filesystem::path& path);

}  // namespace quvix::platform
