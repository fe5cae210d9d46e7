#pragma once
// Reading back the pictures our model requests carry as Base64 data URLs.
#include <cstdint>
#include <string>

#include <vips/vips8>

namespace quvix::testing {

inline std::string DecodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    buffer = buffer << 6 | static_cast<uint32_t>(alphabet.find(c));
    if ((bits += 6) >= 8) out.push_back(static_cast<char>(buffer >> (bits -= 8) & 0xFF));
  }
  return out;
}

struct SentPicture {
  std::string mime;    // as the data URL names it
  std::string loader;  // the decoder that read the bytes: jpegload_buffer or pngload_buffer
  int width = 0;
  int height = 0;
};

// The first "data:<mime>;base64,<bytes>" in a request body, decoded; empty when there is none.
inline SentPicture PictureIn(const std::string& body) {
  const size_t start = body.find("data:");
  const size_t comma = body.find(";base64,", start);
  if (start == std::string::npos || comma == std::string::npos) return {};
  const std::string bytes = DecodeBase64(body.substr(comma + 8, body.find('"', comma) - comma - 8));
  vips::VImage image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
  return {body.substr(start + 5, comma - start - 5), image.get_string("vips-loader"), image.width(), image.height()};
}

}  // namespace quvix::testing
