#pragma once
// What every request to the ERP shares: the browser agent, the shop's cookie as stored, the
// envelope {code, msg, msgCode, data} read with keys in any letter case, and the "not found" test.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/app_settings.h"
#include "models/json_values.h"
#include "platform/http_client.h"

namespace quvix::tools {

inline constexpr const char* kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/91.0.4472.124 "
    "Safari/537.36";

struct ErpEnvelope {
  int64_t code = 0;
  nlohmann::json msg;  // usually text, sometimes any value
  nlohmann::json msgCode;
  nlohmann::json data;
  std::string MsgText() const;
};

// Keys matched without regard to case; missing keys leave the field empty or zero.
Result<ErpEnvelope> DecodeEnvelope(std::string_view body);

// The ERP's values are read with the shared lenient readers.
using models::FieldIgnoreCase;
using models::JsonInt;
using models::JsonText;

// "404 Not Found" in a body: the product or page is gone, or the cookie is not accepted.
bool IsNotFoundBody(std::string_view body);

// Whether a failed ERP call failed for want of the ERP (nothing sent, or no answer), not by its refusal.
bool ErpUnreachable(const Error& error);

class ErpClient {
 public:
  ErpClient(const command::Endpoints& endpoints, const command::HttpTimeouts& timeouts, std::string cookie)
      : origin_(endpoints.erp), timeouts_(timeouts), cookie_(std::move(cookie)) {}

  using Headers = std::vector<std::pair<std::string, std::string>>;

  Result<platform::HttpResponse> Get(std::string_view path, const Headers& extra = {}) const;
  Result<platform::HttpResponse> PostForm(std::string_view path,
                                          const std::vector<std::pair<std::string, std::string>>& fields,
                                          const Headers& extra = {}) const;
  Result<platform::HttpResponse> PostJson(std::string_view path, const nlohmann::json& body,
                                          const Headers& extra = {}) const;
  Result<platform::HttpResponse> PostMultipart(std::string_view path, std::vector<platform::MultipartField> fields,
                                               const Headers& extra = {}) const;

  const std::string& origin() const { return origin_; }

 private:
  platform::HttpRequest Base(std::string method, std::string_view path, const Headers& extra) const;
  // Sends; a request that did not reach the ERP, or got no answer, says so in its message.
  Result<platform::HttpResponse> Send(const platform::HttpRequest& request) const;

  std::string origin_;
  command::HttpTimeouts timeouts_;
  std::string cookie_;
};

}  // namespace quvix::tools
