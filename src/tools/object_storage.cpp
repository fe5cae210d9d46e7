// A small client of the object-storage service's form upload: a signed upload token per object, and
// one multipart POST of the file to the upload host.
#include "tools/object_storage.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>
#include <nlohmann/json.hpp>

#include "platform/http_client.h"

namespace quvix::tools {

namespace {

// Seconds added to the caller's clock for the token's deadline: now = 1000 gives a deadline of
// 4600.
constexpr int64_t kTokenLifetime = 3600;

// Returns the raw digest, 20 bytes for SHA-1, not hex. It may hold zero bytes, so the string is
// built from the length HMAC reports.
std::string HmacSha1(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// A missing field and one that is not a string both come back as "", so callers test for emptiness
// only.
std::string TextField(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The service answers {"error": "..."} on refusal; anything else is told by its status.
std::string RefusalText(const platform::HttpResponse& response) {
  // With exceptions off, a body that is not JSON parses to a discarded value, which fails
  // is_object() and falls through to the status text.
  nlohmann::json reply = nlohmann::json::parse(response.body, nullptr, false);
  if (reply.is_object() && !TextField(reply, "error").empty()) return TextField(reply, "error");
  return "status " + std::to_string(response.status) + ": " + response.body.substr(0, 200);
}

}  // namespace

std::string UrlsafeBase64(std::string_view bytes) {
  // sodium_init returns 1 when it has already run, so repeated calls pass; only a negative result
  // aborts.
  if (sodium_init() < 0) std::abort();
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE);
  // The encoded length counts the closing NUL: 3 bytes need a buffer of 5, cut here to 4
  // characters.
  out.resize(out.find('\0'));
  return out;
}

std::string EncodedPutPolicy(std::string_view bucket, std::string_view key, int64_t deadline) {
  // The ordered type keeps scope ahead of deadline; plain json would sort the keys.
  nlohmann::ordered_json policy = {{"scope", std::string(bucket) + ":" + std::string(key)}, {"deadline", deadline}};
  return UrlsafeBase64(policy.dump());
}

std::string UploadToken(std::string_view access_key, std::string_view secret_key, std::string_view bucket,
                        std::string_view key, int64_t deadline) {
  // Encoded once, because the signature covers this exact text and the same text ends the token.
  const std::string policy = EncodedPutPolicy(bucket, key, deadline);
  return std::string(access_key) + ":" + UrlsafeBase64(HmacSha1(secret_key, policy)) + ":" + policy;
}

HostResult<StoredObject> PutObject(const std::string& upload_host, const command::HttpTimeouts& timeouts,
                                   const StorageAccount& account, const std::string& key, PhotoToSend photo,
                                   std::time_t now) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = upload_host;
  request.connect_timeout_s = timeouts.connect_s;
  request.timeout_s = timeouts.total_s;
  request.reuse_connection = true;
  request.accept_compressed = false;
  const std::string token = UploadToken(account.access_key, account.secret_key, account.bucket, key,
                                        static_cast<int64_t>(now) + kTokenLifetime);
  // The key sent here is the one in the token's signed scope, so the two must stay equal.
  request.multipart = {{"token", token, "", ""},
                       {"key", key, "", ""},
                       {"file", std::move(photo.bytes), std::move(photo.name), "application/octet-stream"}};
  auto response = platform::Perform(request);
  if (!response) return Transient(response.error());
  if (response->status != 200) {
    const std::string refusal = RefusalText(*response);
    // Tested before ByStatus so that a taken key returns as a stored object, with no hash, instead
    // of a failure.
    if (refusal.find("file exists") != std::string::npos) return StoredObject{key, "", refusal};
    return ByStatus(response->status, refusal);
  }
  nlohmann::json reply = nlohmann::json::parse(response->body, nullptr, false);
  if (!reply.is_object()) return Transient("invalid reply: " + response->body.substr(0, 200));
  return StoredObject{TextField(reply, "key"), TextField(reply, "hash"), std::nullopt};
}

}  // namespace quvix::tools
