#include "tools/erp_client.h"

#include <algorithm>
#include <cctype>

namespace quvix::tools {

namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

int64_t JsonInt(const nlohmann::json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number()) return static_cast<int64_t>(v.get<double>());
  if (v.is_string()) {
    try {
      return std::stoll(v.get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

std::string JsonText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

const nlohmann::json& FieldIgnoreCase(const nlohmann::json& object, std::string_view key) {
  static const nlohmann::json null_value;
  if (!object.is_object()) return null_value;
  if (auto exact = object.find(std::string(key)); exact != object.end()) return *exact;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (EqualsIgnoreCase(it.key(), key)) return it.value();
  return null_value;
}

std::string ErpEnvelope::MsgText() const {
  if (msg.is_string()) return msg.get<std::string>();
  if (msg.is_null()) return {};
  return msg.dump();
}

Result<ErpEnvelope> DecodeEnvelope(std::string_view body) {
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Fail("ERP 返回内容无法解析");
  ErpEnvelope envelope;
  envelope.code = JsonInt(FieldIgnoreCase(parsed, "code"));
  envelope.msg = FieldIgnoreCase(parsed, "msg");
  envelope.msgCode = FieldIgnoreCase(parsed, "msgCode");
  envelope.data = FieldIgnoreCase(parsed, "data");
  return envelope;
}

bool IsNotFoundBody(std::string_view body) { return body.find("404 Not Found") != std::string_view::npos; }

platform::HttpRequest ErpClient::Base(std::string method, std::string_view path, const Headers& extra) const {
  platform::HttpRequest request;
  request.method = std::move(method);
  request.url = origin_ + std::string(path);
  request.headers = {{"User-Agent", kBrowserAgent}, {"cookie", cookie_}};
  request.headers.insert(request.headers.end(), extra.begin(), extra.end());
  request.connect_timeout_s = timeouts_.connect_s;
  request.timeout_s = timeouts_.total_s;
  return request;
}

Result<platform::HttpResponse> ErpClient::Get(std::string_view path, const Headers& extra) const {
  return platform::Perform(Base("GET", path, extra));
}

Result<platform::HttpResponse> ErpClient::PostForm(std::string_view path,
                                                   const std::vector<std::pair<std::string, std::string>>& fields,
                                                   const Headers& extra) const {
  platform::HttpRequest request = Base("POST", path, extra);
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = platform::FormEncode(fields);
  return platform::Perform(request);
}

Result<platform::HttpResponse> ErpClient::PostJson(std::string_view path, const nlohmann::json& body,
                                                   const Headers& extra) const {
  platform::HttpRequest request = Base("POST", path, extra);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump();
  return platform::Perform(request);
}

Result<platform::HttpResponse> ErpClient::PostMultipart(std::string_view path, std::vector<platform::MultipartField> fields,
                                                        const Headers& extra) const {
  platform::HttpRequest request = Base("POST", path, extra);
  request.multipart = std::move(fields);
  return platform::Perform(request);
}

}  // namespace quvix::tools
