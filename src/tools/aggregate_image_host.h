#pragma once
// The aggregate image host: one multipart POST of `token` and `file` to /upload.
#include <cstdint>
#include <string>

#include "command/app_settings.h"
#include "platform/result.h"
#include "tools/host_failure.h"

namespace quvix::tools {

// err 0 is success, with the picture's address in url.
struct AggregateHostReply {
  int64_t err = 0;
  std::string url;
  std::string msg;
};

// Failures: the transport, a server error or a reply that is not a AggregateHostReply (transient).
HostResult<AggregateHostReply> UploadToAggregateHost(const std::string& host, const command::HttpTimeouts& timeouts,
                                                     const std::string& token, PhotoToSend photo);

}  // namespace quvix::tools
