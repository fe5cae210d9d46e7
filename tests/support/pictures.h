#pragma once
// Real JPEG and PNG files for tests, encoded in-process with libvips (no outside program needed).
#include <glib.h>
#include <gtest/gtest.h>
#include <vips/vips8>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace quvix::testing {

// The encoded bytes of a small grey picture; ".png" gives PNG, anything else JPEG.
inline std::string PictureBytes(const std::string& extension, int width = 8, int height = 6) {
  static const bool started = VIPS_INIT("quvix-tests") == 0;
  EXPECT_TRUE(started);
  vips::VImage grey =
      (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 128).cast(VIPS_FORMAT_UCHAR);
  void* buffer = nullptr;
  size_t size = 0;
  grey.write_to_buffer(extension == ".png" ? ".png" : ".jpg", &buffer, &size);
  std::string bytes(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return bytes;
}

// Writes a real picture, its kind taken from the file's extension (any letter case).
inline void WritePhoto(const std::filesystem::path& path, int width = 8, int height = 6) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::string jpeg = PictureBytes(".jpg"), png = PictureBytes(".png");
  const bool usual = width == 8 && height == 6;
  const std::string bytes = usual ? (extension == ".png" ? png : jpeg) : PictureBytes(extension, width, height);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace quvix::testing
