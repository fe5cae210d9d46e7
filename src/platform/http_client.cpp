// Outbound HTTP as the program calls it; the transfer itself runs in the HTTP module, loaded on
// the first request.
#include "platform/http_client.h"

#include <strings.h>

#include "platform/http_module.h"
#include "platform/os/module.h"

namespace quvix::platform {

namespace {

// RFC 3986 unreserved characters pass; every other byte becomes %XX (upper-case hex).
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void AppendPercentEncoded(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

}  // namespace

Result<HttpResponse> Perform(const HttpRequest& request) {
  return os::WithModule<HttpOps>([&](const HttpOps& http) { return http.perform(request); });
}

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  return "";
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    AppendPercentEncoded(out, name);
    out += '=';
    AppendPercentEncoded(out, value);
  }
  return out;
}

}  // namespace quvix::platform
