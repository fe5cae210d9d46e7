#pragma once
// A small client of the object-storage service's form upload: a signed upload token per object,
// and one multipart POST of the file to the upload host.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "command/app_settings.h"
#include "platform/result.h"
#include "tools/host_failure.h"

namespace quvix::tools {

// Base64 with "-" and "_" for "+" and "/", padded.
std::string UrlsafeBase64(std::string_view bytes);

// urlsafe-base64 of {"scope":"<bucket>:<key>","deadline":<deadline>}.
std::string EncodedPutPolicy(std::string_view bucket, std::string_view key, int64_t deadline);

// access key + ":" + urlsafe-base64(HMAC-SHA1(secret key, policy)) + ":" + policy.
std::string UploadToken(std::string_view access_key, std::string_view secret_key, std::string_view bucket,
                        std::string_view key, int64_t deadline);

struct StorageAccount {
  std::string access_key;
  std::string secret_key;
  std::string bucket;
};

struct StoredObject {
  std::string key;
  std::string hash;
  // The service already held an object under this key and said so ("file exists"): the photo is
  // there all the same; this is the service's own text, for the seller's log.
  std::optional<std::string> already_there;
};

// Uploads one photo under `key`; a token lives an hour. A refusal holds the service's own text
// ("file exists" for a key that is taken).
HostResult<StoredObject> PutObject(const std::string& upload_host, const command::HttpTimeouts& timeouts,
                                   const StorageAccount& account, const std::string& key, PhotoToSend photo,
                                   std::time_t now = std::time(nullptr));

}  // namespace quvix::tools
