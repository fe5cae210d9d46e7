#pragma once
// Picture facts and conversions. Only JPEG and PNG decoders run: photo folders are the seller's,
// but what lands in them is not always. The decoding itself (libvips) lives in a module loaded
// on first use, so a start-up maps none of it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quvix::platform {

struct ImageSize {
  int width = 0;
  int height = 0;
};

enum class PictureKind { Unknown, Jpeg, Png };

// Width and height from the file's header; no pixel is decoded.
Result<ImageSize> ReadImageSize(const std::filesystem::path& path);

// The photo scaled to exactly width x height (aspect not kept) with Lanczos-3, shrinking on load
// where the decoder can, then encoded: JPEG at quality 75 or PNG at the default compression.
Result<std::string> ResizeExact(const std::filesystem::path& path, int width, int height, PictureKind encode_as);

// True when the file starts with the JPEG or PNG signature.
bool HasPhotoSignature(const std::filesystem::path& path);

// JPEG or PNG by the first bytes.
PictureKind PictureKindOf(std::string_view bytes);

// Pictures from outside are measured by their header before any pixel is decoded: above the cap
// they are refused, so a small file declaring a huge canvas never reaches the decoder.
inline constexpr int64_t kMaxPicturePixels = 100'000'000;
inline constexpr int64_t kRequestedPixelFactor = 4;

// Width and height from a JPEG or PNG header held in memory; no pixel is decoded.
Result<ImageSize> PictureSizeOf(std::string_view bytes);
// "图片尺寸过大: <w>×<h>" when the size holds more than max_pixels.
Status CheckPictureSize(ImageSize size, int64_t max_pixels);
// What a picture answered for a requested size may hold: a few times the request, never more
// than the absolute cap.
int64_t PixelCapFor(ImageSize requested);

// Decodes every pixel of a JPEG or PNG held in memory: a picture that is cut short or corrupt
// fails here, not later in the seller's hands.
Result<ImageSize> DecodePicture(std::string_view bytes);

// A JPEG of the picture file scaled to fit within side × side (never enlarged).
Result<std::string> ThumbnailJpeg(const std::filesystem::path& path, int side);

}  // namespace quvix::platform
