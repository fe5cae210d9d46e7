// Stand-ins for the three image hosts on one local server: the ERP album storage (OPTIONS/PUT under
// /album/), the object-storage upload host (POST /storage) and the aggregate image host (POST
// /juhe/upload).
#include "fakes/fake_image_hosts.h"

#include <chrono>
#include <ctime>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <nlohmann/json.hpp>

namespace quvix::fakes {

namespace {

// Plays three upload services on one server, with a common pattern in the handlers. Each first
// asks Divert whether a set mode decides the answer, then checks the credential its host expects,
// and then records the upload with Keep for the test to read. The helpers below rebuild the
// object-storage token so that it can be compared with the one sent. Modes, stored keys and
// uploads are shared between the server's threads and the test, and mutex_ guards them.
constexpr const char* kJson = "application/json";

// Swaps the two characters that differ between the alphabets and leaves the '=' padding in place.
std::string ToUrlsafe(std::string text) {
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

std::string Base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends: 5 bytes need 8 + 1 = 9. The returned count leaves out the NUL, so the
  // resize drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string FromUrlsafeBase64(std::string text) {
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // Padding is required: text whose length is not a multiple of 4 gives an empty result, which
  // then fails to parse as a policy.
  if (text.size() % 4 != 0) return {};
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding as decoded zero bytes. "QQ==" returns 3, and taking off the two
  // '=' leaves the single real byte.
  size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

std::string Sha1Mac(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), digest, &length);
  // The MAC is raw binary and may hold zero bytes, so the length is passed along; SHA-1 gives 20
  // bytes.
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// access key : urlsafe-base64(HMAC-SHA1(secret, policy)) : policy, the policy naming bucket:key
// and a deadline still ahead.
bool UploadTokenValid(const std::string& token, const std::string& key) {
  const size_t first = token.find(':');
  const size_t second = token.find(':', first == std::string::npos ? 0 : first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  const std::string access = token.substr(0, first);
  const std::string signature = token.substr(first + 1, second - first - 1);
  // The policy is whatever follows the second colon, still in its encoded form.
  const std::string policy = token.substr(second + 1);
  if (access != FakeImageHosts::kAccessKey) return false;
  // The MAC covers the encoded policy text, not the decoded JSON. Its 20 bytes become 28
  // characters ending in '=', and a token without that padding is refused.
  if (signature != ToUrlsafe(Base64(Sha1Mac(FakeImageHosts::kSecretKey, policy)))) return false;
  auto decoded = nlohmann::json::parse(FromUrlsafeBase64(policy), nullptr, false);
  if (!decoded.is_object() || !decoded.contains("deadline") || !decoded["deadline"].is_number_integer()) return false;
  // The scope has to match exactly, "quvix-photos:a.jpg" for the key "a.jpg", so a token made for
  // one key can't be used for another. The deadline is in Unix seconds and must be later than now.
  return decoded.value("scope", "") == std::string(FakeImageHosts::kBucket) + ":" + key &&
         decoded["deadline"].get<int64_t>() > static_cast<int64_t>(std::time(nullptr));
}

// A missing field and an empty one both come back as empty text.
std::string FileField(const httplib::Request& req, const char* name) {
  return req.has_file(name) ? req.get_file_value(name).content : std::string();
}

}  // namespace

std::string AlbumSign(const std::string& file_id) { return "q-sign-algorithm=sha1&q-key=fake&file=" + file_id; }

FakeImageHosts::FakeImageHosts(int port) {
  server_.routes().Options(R"(/album/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    // A browser asks this before a cross-origin PUT. Without an Origin, or for another method, the
    // answer is 403.
    const bool preflight =
        !req.get_header_value("Origin").empty() && req.get_header_value("Access-Control-Request-Method") == "PUT";
    res.status = preflight ? 200 : 403;
    res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
    res.set_header("Access-Control-Allow-Methods", "PUT");
    res.set_header("Access-Control-Allow-Headers", "authorization,content-type");
  });
  server_.routes().Put(R"(/album/(.+))",
                       [this](const httplib::Request& req, httplib::Response& res) { OnAlbumPut(req, res); });
  server_.routes().Post("/storage",
                        [this](const httplib::Request& req, httplib::Response& res) { OnObjectUpload(req, res); });
  server_.routes().Post("/juhe/upload",
                        [this](const httplib::Request& req, httplib::Response& res) { OnAggregateUpload(req, res); });
  server_.Start(port);
}

FakeImageHosts::~FakeImageHosts() {
  // Opens the gate first so that handlers held by Hang can finish before the server is stopped.
  Release();
  server_.Stop();
}

void FakeImageHosts::SetMode(ImageHost host, HostMode mode, std::string message) {
  std::lock_guard lock(mutex_);
  modes_[host] = {mode, std::move(message)};
  // Leaving Hang does not open the gate: requests already held wait for Release, while later ones
  // follow the new mode. The three hosts share this gate.
  if (mode == HostMode::Hang) hang_.Close();
}

void FakeImageHosts::Release() { hang_.Open(); }

void FakeImageHosts::AddStoredKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  stored_keys_.insert(key);
}

void FakeImageHosts::ClearUploads() {
  std::lock_guard lock(mutex_);
  uploads_.clear();
}

std::vector<ReceivedUpload> FakeImageHosts::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

std::vector<ReceivedUpload> FakeImageHosts::uploads_to(ImageHost host) const {
  std::vector<ReceivedUpload> out;
  // uploads() takes the lock and returns a copy. Locking here as well would deadlock, as
  // std::mutex is not recursive.
  for (auto& u : uploads())
    if (u.host == host) out.push_back(u);
  return out;
}

bool FakeImageHosts::Divert(ImageHost host, httplib::Response& res) {
  std::unique_lock lock(mutex_);
  // A host that was never configured gets a default entry here, which means Accept. The copy keeps
  // mode and message together for this request.
  const Mode mode = modes_[host];
  switch (mode.mode) {
    case HostMode::Accept: return false;
    case HostMode::Hang:
      hang_.Hold(lock);
      res.status = 504;
      return true;
    case HostMode::ServerError:
      res.status = 503;
      res.set_content("<html><body>503 Service Temporarily Unavailable</body></html>", "text/html");
      return true;
    case HostMode::BrokenJson: res.set_content(R"({"err":0,"url":"http://)", kJson); return true;
    // Each host refuses in its own form: plain text with 403, JSON with 400, and for the aggregate
    // host a 200 whose err field is 1.
    case HostMode::Reject:
      if (host == ImageHost::Album) {
        res.status = 403;
        res.set_content(mode.message, "text/plain");
      } else if (host == ImageHost::ObjectStorage) {
        res.status = 400;
        res.set_content(nlohmann::json{{"error", mode.message}}.dump(), kJson);
      } else {
        res.set_content(nlohmann::json{{"err", 1}, {"url", ""}, {"msg", mode.message}}.dump(), kJson);
      }
      return true;
  }
  return false;
}

void FakeImageHosts::Keep(ReceivedUpload upload) {
  std::lock_guard lock(mutex_);
  uploads_.push_back(std::move(upload));
}

void FakeImageHosts::OnAlbumPut(const httplib::Request& req, httplib::Response& res) {
  if (Divert(ImageHost::Album, res)) return;
  const std::string file_id = req.matches[1];
  const std::string sign = req.get_header_value("Authorization");
  if (sign != AlbumSign(file_id)) {
    res.status = 403;
    res.set_content("SignatureDoesNotMatch", "text/plain");
    return;
  }
  // Neither status nor body is set on success, and httplib then answers an empty 200.
  Keep({ImageHost::Album, file_id, sign, req.body});
}

void FakeImageHosts::OnObjectUpload(const httplib::Request& req, httplib::Response& res) {
  if (Divert(ImageHost::ObjectStorage, res)) return;
  const std::string token = FileField(req, "token");
  const std::string key = FileField(req, "key");
  if (!UploadTokenValid(token, key)) {
    res.status = 401;
    res.set_content(R"({"error":"bad token"})", kJson);
    return;
  }
  {
    // The block ends the lock before Keep takes the same mutex. insert reports false for a key
    // that was preset or uploaded earlier, so a second upload of "a.jpg" gets 614. ClearUploads
    // does not free keys.
    std::lock_guard lock(mutex_);
    if (!stored_keys_.insert(key).second) {
      res.status = 614;
      res.set_content(R"({"error":"file exists"})", kJson);
      return;
    }
  }
  Keep({ImageHost::ObjectStorage, key, token, FileField(req, "file")});
  // The hash is made from the key, not from the file's bytes.
  res.set_content(nlohmann::json{{"key", key}, {"hash", "Fh" + std::to_string(std::hash<std::string>{}(key))}}.dump(),
                  kJson);
}

void FakeImageHosts::OnAggregateUpload(const httplib::Request& req, httplib::Response& res) {
  if (Divert(ImageHost::Aggregate, res)) return;
  const std::string token = FileField(req, "token");
  if (token != kAggregateToken) {
    // A bad token is reported in the body with status 200, so a client has to look at err.
    res.set_content(R"({"err":401,"url":"","msg":"token 无效"})", kJson);
    return;
  }
  const std::string name = req.has_file("file") ? req.get_file_value("file").filename : std::string();
  Keep({ImageHost::Aggregate, name, token, FileField(req, "file")});
  // Numbered after Keep, so the first upload gets 1.jpg; ClearUploads starts the count again.
  const std::string url =
      "https://img.juhe.example/i/" + std::to_string(uploads_to(ImageHost::Aggregate).size()) + ".jpg";
  res.set_content(nlohmann::json{{"err", 0}, {"url", url}, {"msg", "success"}}.dump(), kJson);
}

}  // namespace quvix::fakes
