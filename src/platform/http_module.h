#pragma once
// The contract between the program and its outbound-HTTP module, libquvix_http.so: libcurl and
// the score of libraries under it are mapped on the first request, not at every start.
#include "platform/http_client.h"
#include "platform/result.h"

namespace quvix::platform {

struct HttpOps {
  static constexpr const char* kModuleFile = "libquvix_http.so";
  static constexpr const char* kEntrySymbol = "quvix_http_ops";
  static constexpr const char* kModuleLabel = "网络模块";
  Result<HttpResponse> (*perform)(const HttpRequest& request);
};

}  // namespace quvix::platform
