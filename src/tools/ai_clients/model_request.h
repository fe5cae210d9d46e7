#pragma once
// What every model client shares: the settings' timeouts on each call, a refusal (any status
// outside 2xx) as an error naming the status, and error texts that never carry the key.
#include <string>

#include <nlohmann/json.hpp>

#include "command/app_settings.h"
#include "platform/http_client.h"
#include "platform/result.h"

namespace quvix::tools::ai {

// The body of a 2xx answer; otherwise "HTTP <status>: <start of the body>" or the transport error.
Result<std::string> SendModelRequest(const command::HttpTimeouts& timeouts, platform::HttpRequest request);

// Builds the request (a text that is not UTF-8 cannot be encoded: "无法编码请求体: ...") and sends it.
template <typename Build>
Result<std::string> SendBuilt(const command::HttpTimeouts& timeouts, Build build) {
  platform::HttpRequest request;
  try {
    request = build();
  } catch (const nlohmann::json::exception& e) {
    return Fail(std::string("无法编码请求体: ") + e.what());
  }
  return SendModelRequest(timeouts, std::move(request));
}

// The base address without its trailing "/".
std::string TrimmedBase(std::string base);

}  // namespace quvix::tools::ai
