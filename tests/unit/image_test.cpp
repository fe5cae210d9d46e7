// Which files the picture reader accepts: JPEG and PNG by their content, nothing else, whatever
// the file is called.
#include <gtest/gtest.h>
#include <vips/vips8>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/crypto.h"
#include "platform/image.h"

namespace quvix::platform {
namespace {

namespace fs = std::filesystem;

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VIPS_INIT("image-test"), 0);
    dir_ = fs::temp_directory_path() / ("quvix-image-" + RandomToken().substr(0, 8));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A 5×3 picture saved in `format`'s saver, then named `name`.
  fs::path Saved(const char* format, const char* name) {
    const fs::path saved = dir_ / (std::string("pic.") + format);
    vips::VImage::black(5, 3).write_to_file(saved.c_str());
    const fs::path named = dir_ / name;
    fs::rename(saved, named);
    return named;
  }
  fs::path Text(const char* name, const char* content) {
    std::ofstream(dir_ / name) << content;
    return dir_ / name;
  }

  fs::path dir_;
};

TEST_F(ImageFiles, OnlyJpegAndPngAreRead) {
  const struct {
    const char* name;
    fs::path file;
    bool photo;
  } cases[] = {
      {"jpeg", Saved("jpg", "a.jpg"), true},
      {"png", Saved("png", "b.png"), true},
      {"png named .jpg", Saved("png", "c.jpg"), true},
      {"portable pixmap named .jpg", Saved("ppm", "d.jpg"), false},
      {"libvips' own format named .png", Saved("v", "e.png"), false},
      {"matrix text named .jpg", Text("f.jpg", "2 2\n1 2\n3 4\n"), false},
      {"empty", Text("g.jpg", ""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasPhotoSignature(c.file), c.photo);
    auto size = ReadImageSize(c.file);
    EXPECT_EQ(size.ok(), c.photo) << (size.ok() ? "" : size.error());
    if (size.ok()) {
      EXPECT_EQ(size->width, 5);
      EXPECT_EQ(size->height, 3);
    }
  }
}

// Sizes are read from the file's header; they must agree with what the decoder itself reports,
// whatever the saver put before the frame.
TEST_F(ImageFiles, HeaderSizesMatchTheDecoder) {
  const vips::VImage picture = vips::VImage::black(640, 427, vips::VImage::option()->set("bands", 3));
  const struct {
    const char* name;
    const char* file;
    vips::VOption* options;
  } cases[] = {
      {"baseline jpeg", "a.jpg", vips::VImage::option()},
      {"progressive jpeg", "b.jpg", vips::VImage::option()->set("interlace", true)},
      {"jpeg with restart markers and optimised tables", "c.jpg",
       vips::VImage::option()->set("restart_interval", 4)->set("optimize_coding", true)},
      {"png", "d.png", vips::VImage::option()},
      {"interlaced png", "e.png", vips::VImage::option()->set("interlace", true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / c.file;
    picture.write_to_file(file.c_str(), c.options);
    auto size = ReadImageSize(file);
    ASSERT_TRUE(size.ok()) << size.error();
    const vips::VImage decoded = vips::VImage::new_from_file(file.c_str());
    EXPECT_EQ(size->width, decoded.width());
    EXPECT_EQ(size->height, decoded.height());
  }
  // Metadata segments (a camera's preview, a colour profile) may push the frame header far from
  // the start: three full application segments before it still give the header's size.
  {
    const fs::path plain = dir_ / "plain.jpg", padded = dir_ / "padded.jpg";
    picture.write_to_file(plain.c_str());
    std::ifstream in(plain, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string segment = std::string("\xFF\xEF\xFF\xFF", 4) + std::string(0xFFFF - 2, 'x');
    std::ofstream(padded, std::ios::binary) << bytes.substr(0, 2) << segment << segment << segment << bytes.substr(2);
    auto size = ReadImageSize(padded);
    ASSERT_TRUE(size.ok()) << size.error();
    EXPECT_EQ(size->width, 640);
    EXPECT_EQ(size->height, 427);
  }
  // A JPEG cut off before its frame header still gets its answer from the decoder: a failure.
  const fs::path cut = dir_ / "cut.jpg";
  std::ofstream(cut, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
  EXPECT_FALSE(ReadImageSize(cut).ok());
}

// The bytes of a picture as its saver wrote them.
std::string Encoded(int width, int height, const char* suffix) {
  void* buffer = nullptr;
  size_t size = 0;
  vips::VImage::black(width, height).write_to_buffer(suffix, &buffer, &size);
  std::string bytes(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return bytes;
}

// A real 8 x 8 PNG whose header claims width x height.
std::string Declaring(uint32_t width, uint32_t height) {
  std::string png = Encoded(8, 8, ".png");
  for (auto [at, value] : {std::pair{16, width}, std::pair{20, height}})
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
  return png;
}

TEST_F(ImageFiles, PicturesFromOutsideAreMeasuredByTheirHeaderAndRefusedAboveTheCap) {
  const struct {
    const char* name;
    std::string bytes;
    ImageSize requested;
    const char* refusal;  // nothing when accepted
  } cases[] = {
      {"the size asked for", Encoded(64, 48, ".png"), {64, 48}, nullptr},
      {"four times the pixels asked for", Encoded(128, 96, ".jpg"), {64, 48}, nullptr},
      {"more than four times", Encoded(129, 96, ".png"), {64, 48}, "图片尺寸过大: 129×96"},
      {"a large request meets the absolute cap", Declaring(10001, 10000), {8000, 8000}, "图片尺寸过大: 10001×10000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto declared = PictureSizeOf(c.bytes);
    ASSERT_TRUE(declared.ok()) << declared.error();
    Status fits = CheckPictureSize(*declared, PixelCapFor(c.requested));
    if (!c.refusal) {
      EXPECT_TRUE(fits.ok()) << fits.error();
    } else {
      EXPECT_EQ(fits.error(), c.refusal);
    }
  }
  EXPECT_FALSE(PictureSizeOf("not a picture").ok());
}

TEST_F(ImageFiles, AHugeDeclaredCanvasIsRefusedBeforeDecoding) {
  // Decoding 30000 x 30000 whole would take gigabytes.
  auto decoded = DecodePicture(Declaring(30000, 30000));
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error(), "图片尺寸过大: 30000×30000");
}

}  // namespace
}  // namespace quvix::platform
