// What every request to the ERP shares: the browser agent, the shop's cookie as stored, the
// envelope {code, msg, msgCode, data} read with keys in any letter case, and the "not found" test.
#include "tools/erp_client.h"

namespace quvix::tools {

// Builds, sends and decodes ERP calls. The four public request methods start from Base, add their
// own body and headers, and finish in Send, which rewords the error when the ERP was not reached
// or did not answer. Callers pass the body of a response to DecodeEnvelope themselves, because
// HTTP status and envelope code are not examined while sending.
std::string ErpEnvelope::MsgText() const {
  if (msg.is_string()) return msg.get<std::string>();
  if (msg.is_null()) return {};
  return msg.dump();
}

Result<ErpEnvelope> DecodeEnvelope(std::string_view body) {
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  // Valid JSON is not enough: an array or a bare number is refused as well. An object without a
  // code passes and reads as code 0, which callers testing for a code above zero take as accepted.
  if (parsed.is_discarded() || !parsed.is_object()) return Fail("ERP 返回内容无法解析");
  ErpEnvelope envelope;
  envelope.code = JsonInt(FieldIgnoreCase(parsed, "code"));
  envelope.msg = FieldIgnoreCase(parsed, "msg");
  envelope.msgCode = FieldIgnoreCase(parsed, "msgCode");
  envelope.data = FieldIgnoreCase(parsed, "data");
  return envelope;
}

bool IsNotFoundBody(std::string_view body) { return body.find("404 Not Found") != std::string_view::npos; }

// Origin and path are joined without a separator, so the path brings its own leading slash. Extra
// headers are appended and do not replace the agent or cookie.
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

bool ErpUnreachable(const Error& error) {
  return error.kind == ErrorKind::Transient || error.kind == ErrorKind::OutcomeUnknown;
}

Result<platform::HttpResponse> ErpClient::Send(const platform::HttpRequest& request) const {
  auto response = platform::Perform(request);
  // Successes and other kinds of failure pass through unchanged.
  if (response || !ErpUnreachable(response.failure())) return response;
  const char* what = response.kind() == ErrorKind::Transient ? "无法连接ERP服务器(" : "ERP服务器没有应答(";
  // Only the message is rewritten; the kind is kept, so ErpUnreachable still recognises the error
  // further up.
  return Error{what + origin_ + "): " + response.error(), response.kind()};
}

Result<platform::HttpResponse> ErpClient::Get(std::string_view path, const Headers& extra) const {
  return Send(Base("GET", path, extra));
}

Result<platform::HttpResponse> ErpClient::PostForm(std::string_view path,
                                                   const std::vector<std::pair<std::string, std::string>>& fields,
                                                   const Headers& extra) const {
  platform::HttpRequest request = Base("POST", path, extra);
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = platform::FormEncode(fields);
  return Send(request);
}

Result<platform::HttpResponse> ErpClient::PostJson(std::string_view path, const nlohmann::json& body,
                                                   const Headers& extra) const {
  platform::HttpRequest request = Base("POST", path, extra);
  request.headers.emplace_back("Content-Type", "application/json");
  // Strings in the body must be valid UTF-8, since dump throws on anything else.
  request.body = body.dump();
  return Send(request);
}

Result<platform::HttpResponse> ErpClient::PostMultipart(std::string_view path,
                                                        std::vector<platform::MultipartField> fields,
                                                        const Headers& extra) const {
  platform::HttpRequest request = Base("POST", path, extra);
  // No Content-Type is added here, unlike for the other two posts: a multipart header must name
  // the boundary used in the encoded body, which does not exist yet.
  request.multipart = std::move(fields);
  return Send(request);
}

}  // namespace quvix::tools
