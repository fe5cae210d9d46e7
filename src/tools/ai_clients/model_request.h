#pragma once
// What every model client shares: the settings' timeouts on each call, a refusal (any status
// outside 2xx) as an error naming the status, and error texts that never carry the key.
#include <string>

#include "command/app_settings.h"
#include "platform/http_client.h"
#include "platform/result.h"

namespace quvix::tools::ai {

// The body of a 2xx answer; otherwise "HTTP <status>: <start of the body>" or the transport error.
Result<std::string> SendModelRequest(const command::HttpTimeouts& timeouts, platform::HttpRequest request);

// The base address without its trailing "/".
std::string TrimmedBase(std::string base);

}  // namespace quvix::tools::ai
