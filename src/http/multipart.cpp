// multipart/form-data bodies, as libcurl's form strategy writes them.
#include "http/multipart.h"

#include <random>

namespace quvix::platform {

namespace {

// A raw quote would end the quoted name early and a raw line break would end the header line, so
// a"b becomes a%22b. A percent sign passes through unchanged, so the result cannot be decoded
// unambiguously.
std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// A field with neither a filename nor a content type gets no Content-Type line. The empty line
// that ends the head is added in every case, since the value follows directly.
std::string PartHead(const MultipartField& field) {
  std::string head = "Content-Disposition: form-data; name=\"" + Escaped(field.name) + "\"";
  if (!field.filename.empty()) head += "; filename=\"" + Escaped(field.filename) + "\"";
  head += "\r\n";
  if (!field.content_type.empty()) head += "Content-Type: " + field.content_type + "\r\n";
  else if (!field.filename.empty()) head += "Content-Type: application/octet-stream\r\n";
  head += "\r\n";
  return head;
}

bool OccursIn(const std::string& boundary, const std::vector<std::string>& heads,
              const std::vector<MultipartField>& fields) {
  for (const auto& head : heads)
    if (head.find(boundary) != std::string::npos) return true;
  for (const auto& field : fields)
    if (field.value.find(boundary) != std::string::npos) return true;
  return false;
}

// Each 64-bit draw yields 16 hex digits, lowest four bits first, so 24 dashes and two draws make
// 56 characters, within the 70 that MIME allows.
std::string RandomBoundary() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr char kHex[] = "0123456789abcdef";
  std::string boundary(24, '-');
  for (int half = 0; half < 2; ++half)
    for (uint64_t bits = random(), i = 0; i < 16; ++i, bits >>= 4) boundary += kHex[bits & 0xF];
  return boundary;
}

}  // namespace

MultipartBody EncodeMultipart(const std::vector<MultipartField>& fields,
                              const std::function<std::string()>& boundaries) {
  std::vector<std::string> heads;
  heads.reserve(fields.size());
  size_t size = 0;
  for (const auto& field : fields) {
    heads.push_back(PartHead(field));
    size += heads.back().size() + field.value.size();
  }
  // A boundary found inside a head or value would split that part early, so drawing repeats until
  // one is absent from all of them. The generator must therefore be able to return a different
  // string on a later call.
  std::string boundary = boundaries();
  while (OccursIn(boundary, heads, fields)) boundary = boundaries();

  MultipartBody body{"multipart/form-data; boundary=" + boundary, {}};
  // Each part adds the boundary plus 6 bytes (two dashes and two line ends), and so does the
  // closing line. One field with a 56-character boundary needs 2 * 62 = 124 bytes beyond its head
  // and value, so the reserve avoids regrowth while large files are appended.
  body.bytes.reserve(size + (fields.size() + 1) * (boundary.size() + 6) + 2);
  for (size_t i = 0; i < fields.size(); ++i) {
    body.bytes.append("--").append(boundary).append("\r\n").append(heads[i]);
    body.bytes.append(fields[i].value).append("\r\n");
  }
  body.bytes.append("--").append(boundary).append("--\r\n");
  return body;
}

MultipartBody EncodeMultipart(const std::vector<MultipartField>& fields) {
  return EncodeMultipart(fields, RandomBoundary);
}

}  // namespace quvix::platform
