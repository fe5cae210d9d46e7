// Writes a batch to try the program with: make_batch DIR [MODELS] [PHOTOS] [PREFIX]
// models PREFIX1, PREFIX2, … (PREFIX defaults to DEMO) as DIR/photos/<model>/<model>-<n>.jpg (small real JPEG pictures)
// and DIR/titles.xlsx, one row a model.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <vips/vips8>

#include "platform/xlsx_writer.h"

namespace fs = std::filesystem;

namespace {

// Returns an encoded JPEG of one flat grey, 400 by 400 with three bands. Adding the shade to black
// turns the pixels into floats, so they are cast back to bytes before saving.
std::string JpegBytes(int shade) {
  vips::VImage picture = vips::VImage::black(400, 400, vips::VImage::option()->set("bands", 3)) + shade;
  void* buffer = nullptr;
  size_t size = 0;
  picture.cast(VIPS_FORMAT_UCHAR).write_to_buffer(".jpg", &buffer, &size);
  std::string bytes(static_cast<const char*>(buffer), size);
  // libvips allocated this buffer and hands over its ownership, so it is released here, after the
  // string has copied the bytes.
  g_free(buffer);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || VIPS_INIT(argv[0]) != 0) {
    std::cerr << "usage: make_batch DIR [MODELS] [PHOTOS] [PREFIX]" << std::endl;
    return 2;
  }
  const fs::path root = argv[1];
  // atoi gives 0 for text that is not a number, so max lifts "abc", 0 or -2 to 1.
  const int models = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int photos = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::string prefix = argc > 4 ? argv[4] : "DEMO";
  std::vector<std::vector<std::string>> rows;
  for (int m = 1; m <= models; ++m) {
    const std::string model = prefix + std::to_string(m);
    const fs::path folder = root / "photos" / model;
    fs::create_directories(folder);
    // The shade steps by 40 and wraps at 256: photo 6 gets 240, photo 7 gets 280 - 256 = 24.
    for (int p = 1; p <= photos; ++p)
      std::ofstream(folder / (model + "-" + std::to_string(p) + ".jpg"), std::ios::binary) << JpegBytes(40 * p % 256);
    rows.push_back({model, "示例商品 " + model});
  }
  if (auto saved = quvix::platform::WriteXlsx(root / "titles.xlsx", rows); !saved) {
    std::cerr << "make_batch: " << saved.error() << std::endl;
    return 1;
  }
  std::cout << (root / "photos").string() << "\n" << (root / "titles.xlsx").string() << std::endl;
  return 0;
}
