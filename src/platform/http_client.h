#pragma once
// Outbound HTTP over libcurl: a fresh handle per request (no connection reuse), TLS verified,
// connect and total timeouts on every call so a hung peer never holds a worker, and a bounded
// answer so a hostile or broken peer cannot fill the memory.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace quvix::platform {

// A file's part holds the file's bytes, as the caller read and checked them.
struct MultipartField {
  std::string name;
  std::string value;
  std::string filename;  // the file name announced in the part; "" for a plain field
  std::string content_type;
};

inline constexpr int kDefaultConnectTimeoutS = 10;
inline constexpr int kDefaultTimeoutS = 120;
inline constexpr size_t kDefaultMaxResponseBytes = 32u << 20;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                       // raw body (form-encoded or JSON, as the headers say)
  std::vector<MultipartField> multipart;  // when set, the body is multipart/form-data
  std::string proxy;                      // e.g. http://127.0.0.1:7890; empty for none
  // 0 or negative would mean "wait for ever" to libcurl: such values fall back to the defaults.
  int connect_timeout_s = kDefaultConnectTimeoutS;
  int timeout_s = kDefaultTimeoutS;
  // The body as delivered to us, after any decompression.
  size_t max_response_bytes = kDefaultMaxResponseBytes;
  // Photo uploads keep their thread's connection open for the next photo. Never for an ERP call:
  // on a connection the server dropped, libcurl sends the request again, and a listing may not
  // be posted twice.
  bool reuse_connection = false;
  // Ask for a compressed answer (any encoding libcurl can undo). Photo uploads do not: their answer
  // is a few dozen bytes, and a decoder per answer costs more than the bytes it saves.
  bool accept_compressed = true;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // of the last answer, names as sent
  // The first header of that name, any letter case; "" when absent.
  std::string Header(std::string_view name) const;
};

// Transport failures are errors; any HTTP status is a response. A failure is Transient when no
// byte of the request left (nothing to undo, safe to send again) and OutcomeUnknown once some did.
Result<HttpResponse> Perform(const HttpRequest& request);

// application/x-www-form-urlencoded body from name/value pairs.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace quvix::platform
