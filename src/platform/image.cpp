// The picture functions of the program: signature checks here, decoding in the picture module,
// which is loaded once, on the first call that needs it.
#include "platform/image.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <istream>
#include <optional>
#include <string_view>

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

namespace {

int BigEndian16(const unsigned char* p) { return (p[0] << 8) | p[1]; }

// A start-of-frame marker: baseline, progressive, lossless or arithmetic; not DHT, JPG or DAC.
bool IsFrameMarker(unsigned char marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Bytes in memory, read front to back, without a stream: every uploaded photo is measured.
class HeldBytes {
 public:
  explicit HeldBytes(std::string_view bytes) : bytes_(bytes) {}
  size_t ReadSome(unsigned char* out, size_t n) {
    n = std::min(n, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, out);
    at_ += n;
    return n;
  }
  bool Read(unsigned char* out, size_t n) { return ok_ && bytes_.size() - at_ >= n && ReadSome(out, n) == n; }
  void SeekTo(size_t at) {
    if (at <= bytes_.size()) at_ = at;
    else ok_ = false;  // as a stream, a failed seek fails every read after it
  }
  void Skip(long n) { SeekTo(at_ + static_cast<size_t>(n)); }  // n may be -1; a wrap fails the bounds check

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

// A file read through its stream, for a header that lies past the first bytes read.
class StreamBytes {
 public:
  explicit StreamBytes(std::istream& in) : in_(in) {}
  size_t ReadSome(unsigned char* out, size_t n) {
    in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    const auto got = static_cast<size_t>(in_.gcount());
    in_.clear();
    return got;
  }
  bool Read(unsigned char* out, size_t n) {
    return static_cast<bool>(in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n)));
  }
  void SeekTo(size_t at) { in_.seekg(static_cast<std::streamoff>(at)); }
  void Skip(long n) { in_.seekg(n, std::ios::cur); }

 private:
  std::istream& in_;
};

// Walks the JPEG's segments up to its frame header; nothing when the file ends or goes astray first.
template <typename Bytes>
std::optional<ImageSize> JpegHeaderSize(Bytes& in) {
  in.SeekTo(2);
  unsigned char head[9];
  while (in.Read(head, 2)) {
    if (head[0] != 0xFF) return std::nullopt;
    const unsigned char marker = head[1];
    if (marker == 0xFF) {  // fill byte: the marker follows
      in.Skip(-1);
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;           // end, or scan data before any frame
    if (!in.Read(head, 2)) return std::nullopt;
    const int length = BigEndian16(head);
    if (length < 2) return std::nullopt;
    if (IsFrameMarker(marker)) {
      if (length < 7 || !in.Read(head, 5)) return std::nullopt;
      return ImageSize{BigEndian16(head + 3), BigEndian16(head + 1)};
    }
    in.Skip(length - 2);
  }
  return std::nullopt;
}

// The IHDR chunk comes first in every PNG: width and height at bytes 16 to 23.
template <typename Bytes>
std::optional<ImageSize> PngHeaderSize(Bytes& in) {
  unsigned char head[16];
  in.SeekTo(8);
  if (!in.Read(head, 16) || std::string_view(reinterpret_cast<char*>(head) + 4, 4) != "IHDR") return std::nullopt;
  const auto word = [&](int at) {
    return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
  };
  return ImageSize{word(8), word(12)};
}

// The size a JPEG or PNG header declares; nothing when the header cannot be read.
template <typename Bytes>
std::optional<ImageSize> HeaderSize(Bytes in) {
  unsigned char signature[8];
  const size_t got = in.ReadSome(signature, sizeof signature);
  const PictureKind kind = PictureKindOf(std::string_view(reinterpret_cast<char*>(signature), got));
  std::optional<ImageSize> size = kind == PictureKind::Jpeg  ? JpegHeaderSize(in)
                                  : kind == PictureKind::Png ? PngHeaderSize(in)
                                                             : std::nullopt;
  if (size && size->width > 0 && size->height > 0) return size;
  return std::nullopt;
}

// A file we decode whole is refused above the absolute cap before any pixel is read.
Status CheckFileSize(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (auto size = HeaderSize(StreamBytes(in))) return CheckPictureSize(*size, kMaxPicturePixels);
  return {};
}

}  // namespace

Result<ImageSize> ReadImageSize(const std::filesystem::path& path) {
  // Each uploaded photo is measured: its header is read here rather than through the picture
  // library, which would first try every loader it has on the file. One read of the file's start
  // holds the frame header of nearly every photo; a file stream seeks the disk at every segment.
  std::array<char, 64 * 1024> start;  // on the stack: a thread-local one would be zeroed in every thread
  std::ifstream in(path, std::ios::binary);
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  if (auto size = HeaderSize(HeldBytes(std::string_view(start.data(), static_cast<size_t>(in.gcount()))))) return *size;
  in.clear();
  in.seekg(0);
  if (auto size = HeaderSize(StreamBytes(in))) return *size;
  // Anything unusual goes to the decoder, which answers as it always has.
  return os::WithModule<ImagingOps>([&](const ImagingOps& m) { return m.read_size(path); });
}

Result<ImageSize> PictureSizeOf(std::string_view bytes) {
  if (auto size = HeaderSize(HeldBytes(bytes))) return *size;
  return Fail(ErrorKind::InvalidInput, "图片头无法识别");
}

Status CheckPictureSize(ImageSize size, int64_t max_pixels) {
  if (int64_t{size.width} * size.height <= max_pixels) return {};
  return Fail(ErrorKind::InvalidInput,
              "图片尺寸过大: " + std::to_string(size.width) + "×" + std::to_string(size.height));
}

int64_t PixelCapFor(ImageSize requested) {
  const int64_t asked = int64_t{std::max(requested.width, 1)} * std::max(requested.height, 1);
  return std::min(asked * kRequestedPixelFactor, kMaxPicturePixels);
}

Result<std::string> ResizeExact(const std::filesystem::path& path, int width, int height, PictureKind encode_as) {
  if (encode_as == PictureKind::Unknown) return Fail("不支持的图片格式");
  if (Status fits = CheckFileSize(path); !fits) return fits.failure();
  return os::WithModule<ImagingOps>(
      [&](const ImagingOps& m) { return m.resize_exact(path, width, height, encode_as); });
}

Result<ImageSize> DecodePicture(std::string_view bytes) {
  if (PictureKindOf(bytes) == PictureKind::Unknown) return Fail("不是 JPEG 或 PNG 图片");
  auto declared = PictureSizeOf(bytes);
  if (!declared) return declared.failure();
  if (Status fits = CheckPictureSize(*declared, kMaxPicturePixels); !fits) return fits.failure();
  return os::WithModule<ImagingOps>([&](const ImagingOps& m) { return m.decode(bytes); });
}

Result<std::string> ThumbnailJpeg(const std::filesystem::path& path, int side) {
  if (!HasPhotoSignature(path)) return Fail("不是 JPEG 或 PNG 图片");
  if (Status fits = CheckFileSize(path); !fits) return fits.failure();
  return os::WithModule<ImagingOps>([&](const ImagingOps& m) { return m.thumbnail_jpeg(path, side); });
}

}  // namespace quvix::platform
