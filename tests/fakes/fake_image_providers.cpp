// The fake image services: record each call, answer a real PNG of the requested size.
#include "fakes/fake_image_providers.h"

#include <chrono>
#include <regex>

#include <glib.h>
#include <nlohmann/json.hpp>
#include <vips/vips8>

#include "platform/base64.h"

namespace quvix::fakes {

namespace {

// Answers two image-editing APIs with pictures drawn on the spot. Both handlers record the call
// first, then let Divert apply the modes that replace the whole answer, then check key and input,
// and end in AnswerPicture. That method applies the modes that spoil the picture itself and
// returns it as base64 or as an address, which the /files/ route serves from files_. Modes, calls,
// files and the fetch count are shared with the test under mutex_.
constexpr const char* kJson = "application/json";

// A PNG of the size, coloured so it is not mistaken for a photo; empty for a bad size text.
std::string GeneratedPng(const std::string& size) {
  // The static makes libvips start once per process, even when several requests arrive together.
  // If that start fails, later calls get an empty picture too.
  static const bool started = VIPS_INIT("quvix-fakes") == 0;
  std::smatch m;
  // Each side takes one to four digits: "1024x1536" passes, "auto" and "10240x10" don't. "0x5"
  // matches the pattern, so zero is tested separately.
  if (!started || !std::regex_match(size, m, std::regex(R"((\d{1,4})x(\d{1,4}))"))) return {};
  const int width = std::stoi(m[1]), height = std::stoi(m[2]);
  if (width == 0 || height == 0) return {};
  // Black is 0 in each band, so 0 * 1 + 200, 60 and 30 paints one flat colour. linear yields
  // floating-point values, and the cast brings them back to 8 bits.
  vips::VImage picture = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
                             .linear({1.0, 1.0, 1.0}, {200.0, 60.0, 30.0})
                             .cast(VIPS_FORMAT_UCHAR);
  void* buffer = nullptr;
  size_t length = 0;
  picture.write_to_buffer(".png", &buffer, &length);
  std::string bytes(static_cast<const char*>(buffer), length);
  // libvips allocates the buffer with GLib, so it is freed with g_free once the bytes are copied.
  g_free(buffer);
  return bytes;
}

void ErrorAnswer(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  res.status = status;
  res.set_content(
      nlohmann::json{{"error", {{"code", code}, {"message", message}, {"type", "invalid_request_error"}}}}.dump(),
      kJson);
}

// The PNG with its header saying 30000 x 30000 (checksum kept valid): a few hundred bytes that
// would take gigabytes to decode.
std::string WithHugeCanvas(std::string png) {
  // PNG numbers are big-endian: 30000 is 0x7530 and is written as 00 00 75 30.
  const auto put = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
  };
  // After the 8-byte signature come the header chunk's length at 8, its type at 12, the width at
  // 16, the height at 20 and the checksum at 29. The input must therefore be a complete PNG.
  put(16, 30000);
  put(20, 30000);
  // Bitwise CRC-32 as PNG uses it. With the old checksum, a decoder could turn the file down as
  // corrupt before it ever looks at the size.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 12; i < 29; ++i) {  // the chunk type and its 13 data bytes
    crc ^= static_cast<unsigned char>(png[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put(29, crc ^ 0xFFFFFFFFu);
  return png;
}

}  // namespace

FakeImageProviders::FakeImageProviders(int port) {
  server_.routes().Post("/ark/images/generations",
                        [this](const httplib::Request& req, httplib::Response& res) { OnArk(req, res); });
  server_.routes().Post("/openai/v1/images/edits",
                        [this](const httplib::Request& req, httplib::Response& res) { OnOpenAi(req, res); });
  server_.routes().Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so a request for a missing picture counts as well.
    ++fetches_;
    auto file = files_.find(req.matches[1]);
    if (file == files_.end()) {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
      return;
    }
    res.set_content(file->second, "image/png");
  });
  server_.Start(port);
}

FakeImageProviders::~FakeImageProviders() {
  Release();
  server_.Stop();
}

void FakeImageProviders::SetMode(ImageProvider provider, ProviderMode mode, std::string message) {
  std::lock_guard lock(mutex_);
  modes_[provider] = {mode, std::move(message)};
  if (mode == ProviderMode::Hang) hang_.Close();
}

// This can force inline answers but not prevent them: with false, the request's own
// response_format decides.
void FakeImageProviders::AnswerArkInline(bool inline_picture) {
  std::lock_guard lock(mutex_);
  ark_inline_ = inline_picture;
}

void FakeImageProviders::Release() { hang_.Open(); }

std::vector<ReceivedImageCall> FakeImageProviders::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<ReceivedImageCall> FakeImageProviders::calls_to(ImageProvider provider) const {
  std::vector<ReceivedImageCall> out;
  for (auto& call : calls())
    if (call.provider == provider) out.push_back(call);
  return out;
}

int FakeImageProviders::picture_fetches() const {
  std::lock_guard lock(mutex_);
  return fetches_;
}

std::string FakeImageProviders::Keep(ReceivedImageCall call) {
  std::lock_guard lock(mutex_);
  // Taken from the call's position, so the first is "req-1". The id is also stored in the record,
  // which lets a test match a client's logged id to the call.
  call.request_id = "req-" + std::to_string(calls_.size() + 1);
  calls_.push_back(call);
  return call.request_id;
}

bool FakeImageProviders::Divert(ImageProvider provider, httplib::Response& res) {
  std::unique_lock lock(mutex_);
  const Mode mode = modes_[provider];
  switch (mode.mode) {
    case ProviderMode::Refuse:
      ErrorAnswer(res, 400, "InvalidParameter", mode.message.empty() ? "请求被拒绝" : mode.message);
      return true;
    case ProviderMode::ServerError:
      res.status = 503;
      res.set_content("<html><body>503 Service Temporarily Unavailable</body></html>", "text/html");
      return true;
    case ProviderMode::Hang:
      hang_.Hold(lock);
      res.status = 504;
      return true;
    // Accept lands here, and so do the modes that damage the picture, since those need a valid
    // call and are applied in AnswerPicture.
    default: return false;
  }
}

void FakeImageProviders::AnswerPicture(ImageProvider provider, const std::string& size, bool inline_picture,
                                       httplib::Response& res) {
  std::string picture = GeneratedPng(size);
  if (picture.empty()) return ErrorAnswer(res, 400, "InvalidParameter", "size 无效: " + size);
  ProviderMode mode;
  {
    std::lock_guard lock(mutex_);
    // Read under the lock in its own block, because the address branch further down locks again.
    mode = modes_[provider].mode;
  }
  if (mode == ProviderMode::BrokenPicture) picture.resize(picture.size() / 2);
  if (mode == ProviderMode::HugeCanvas) picture = WithHugeCanvas(std::move(picture));
  nlohmann::json item;
  // MissingPicture takes the address branch even when inline was asked for: the address is handed
  // out but nothing is stored under it, so fetching it gives 404.
  if (inline_picture && mode != ProviderMode::MissingPicture) {
    item["b64_json"] = platform::Base64Encode(picture);
  } else {
    std::lock_guard lock(mutex_);
    const std::string name = "pic-" + std::to_string(files_.size() + 1) + ".png";
    if (mode != ProviderMode::MissingPicture) files_[name] = picture;
    item["url"] = origin() + "/files/" + name;
  }
  res.set_content(nlohmann::json{{"created", 1765800000}, {"data", nlohmann::json::array({item})}}.dump(), kJson);
}

void FakeImageProviders::OnArk(const httplib::Request& req, httplib::Response& res) {
  // Recorded before any check, so refused and failing calls show up in calls() too, and their
  // answers still carry x-request-id.
  const std::string request_id = Keep({ImageProvider::Ark,
                                       req.path,
                                       {{"Authorization", req.get_header_value("Authorization")},
                                        {"Content-Type", req.get_header_value("Content-Type")}},
                                       req.body,
                                       {},
                                       ""});
  res.set_header("x-request-id", request_id);
  if (Divert(ImageProvider::Ark, res)) return;
  if (req.get_header_value("Authorization") != std::string("Bearer ") + kArkKey)
    return ErrorAnswer(res, 401, "AuthenticationError", "the API key is invalid");
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.value("image", "").starts_with("data:image/"))
    return ErrorAnswer(res, 400, "InvalidParameter", "image 必须是 data URL");
  // Without a response_format the picture is returned as an address.
  bool inline_picture = body.value("response_format", "url") == "b64_json";
  {
    std::lock_guard lock(mutex_);
    inline_picture = inline_picture || ark_inline_;
  }
  AnswerPicture(ImageProvider::Ark, body.value("size", ""), inline_picture, res);
}

void FakeImageProviders::OnOpenAi(const httplib::Request& req, httplib::Response& res) {
  ReceivedImageCall call{ImageProvider::OpenAi,
                         req.path,
                         {{"Authorization", req.get_header_value("Authorization")},
                          {"Content-Type", req.get_header_value("Content-Type")}},
                         "",
                         {},
                         ""};
  // The fields go into parts and the raw body stays empty. If a field name repeats, the last one
  // is kept.
  for (const auto& [name, file] : req.files) call.parts[name] = {file.content, file.filename, file.content_type};
  const std::string request_id = Keep(call);
  res.set_header("x-request-id", request_id);
  if (Divert(ImageProvider::OpenAi, res)) return;
  if (req.get_header_value("Authorization") != std::string("Bearer ") + kOpenAiKey)
    return ErrorAnswer(res, 401, "invalid_api_key", "Incorrect API key provided");
  if (!req.has_file("image") || !req.has_file("prompt"))
    return ErrorAnswer(res, 400, "missing", "image 和 prompt 必填");
  // This service answers inline. A missing size reads as empty text, which AnswerPicture turns
  // into a 400.
  AnswerPicture(ImageProvider::OpenAi, req.get_file_value("size").content, true, res);
}

}  // namespace quvix::fakes
