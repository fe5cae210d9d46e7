// Sending one model request with the configured limits.
#include "tools/ai_clients/model_request.h"

namespace quvix::tools::ai {

namespace {
constexpr size_t kErrorBodyShown = 200;
}

Result<std::string> SendModelRequest(const command::HttpTimeouts& timeouts, platform::HttpRequest request) {
  // Both limits replace whatever the builder put in these fields.
  request.connect_timeout_s = timeouts.connect_s;
  request.timeout_s = timeouts.total_s;
  auto response = platform::Perform(request);
  if (!response) return Fail("请求失败: " + response.error());
  if (response->status < 200 || response->status >= 300)
    return Fail("HTTP " + std::to_string(response->status) + ": " + response->body.substr(0, kErrorBodyShown));
  // The body is a member of response, so without the move it would be copied.
  return std::move(response->body);
}

// Callers append paths that begin with a slash: "host/api//" becomes "host/api", so the joined
// address has just one there.
std::string TrimmedBase(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace quvix::tools::ai
