// Reading what either image service answered, and fetching a picture it left at an address.
#include <nlohmann/json.hpp>

#include "platform/base64.h"
#include "tools/image_clients/image_client.h"

namespace quvix::tools {

namespace {

// Counted in bytes, and applied only to the raw body: a message found inside the JSON is passed on
// whole.
constexpr size_t kMaxShownError = 300;

// Tries error.message, then an error that is itself a string, then the start of the raw body. A
// body that failed to parse is not an object, so an HTML error page ends up in the last case.
std::string ProviderMessage(const nlohmann::json& body, std::string_view raw) {
  if (body.is_object() && body.contains("error")) {
    const auto& error = body["error"];
    if (error.is_object() && error.contains("message") && error["message"].is_string())
      return error["message"].get<std::string>();
    if (error.is_string()) return error.get<std::string>();
  }
  return std::string(raw.substr(0, kMaxShownError));
}

}  // namespace

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

Result<ImageAnswer> ReadImageAnswer(const platform::HttpResponse& response) {
  // The final false turns parse exceptions off: bad JSON becomes a discarded value, for which
  // is_object() is false.
  const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
  const std::string status = "HTTP " + std::to_string(response.status);
  // Checked before the body's shape, so a 502 with an HTML page reports its status and text rather
  // than "not JSON".
  if (response.status < 200 || response.status >= 300)
    return Fail(status + ": " + ProviderMessage(body, response.body));
  if (!body.is_object()) return Fail(status + ": 应答不是 JSON");
  // A 2xx answer can still carry an error; an "error" key holding null counts as success.
  if (body.contains("error") && !body["error"].is_null())
    return Fail(status + ": " + ProviderMessage(body, response.body));
  ImageAnswer answer;
  // The header wins over the body's "id"; with neither present the id stays empty and the answer
  // is still accepted.
  answer.request_id = response.Header("x-request-id");
  if (answer.request_id.empty() && body.contains("id") && body["id"].is_string())
    answer.request_id = body["id"].get<std::string>();
  // The order matters: data[0] may be read only once data is known to be a non-empty array.
  // Further pictures in the array are ignored.
  if (!body.contains("data") || !body["data"].is_array() || body["data"].empty() || !body["data"][0].is_object())
    return Fail(status + ": 应答中没有图片");
  const auto& first = body["data"][0];
  // Inline bytes win when both forms are present, so at most one of picture and picture_url is
  // filled.
  if (first.contains("b64_json") && first["b64_json"].is_string()) {
    auto bytes = platform::Base64Decode(first["b64_json"].get<std::string>());
    if (!bytes) return Fail(status + ": 图片 Base64 无效");
    answer.picture = std::move(*bytes);
  } else if (first.contains("url") && first["url"].is_string() && !first["url"].get<std::string>().empty()) {
    answer.picture_url = first["url"].get<std::string>();
  } else {
    return Fail(status + ": 应答中没有图片");
  }
  return answer;
}

// Takes the request by value because it overwrites the method and timeouts, whatever the caller
// had set.
Result<ImageAnswer> PostForImage(const ProviderAccess& access, platform::HttpRequest request) {
  request.method = "POST";
  request.connect_timeout_s = access.connect_timeout_s;
  request.timeout_s = access.timeout_s;
  auto response = platform::Perform(request);
  if (!response) return response.failure();
  return ReadImageAnswer(*response);
}

// Takes just the timeouts from access: no headers are set, so the key does not travel to the
// picture's address.
Result<std::string> FetchPicture(const ProviderAccess& access, const std::string& url) {
  platform::HttpRequest request;
  request.url = url;
  request.connect_timeout_s = access.connect_timeout_s;
  request.timeout_s = access.timeout_s;
  auto response = platform::Perform(request);
  if (!response) return response.failure();
  if (response->status != 200) return Fail("下载图片失败: HTTP " + std::to_string(response->status));
  return std::move(response->body);
}

}  // namespace quvix::tools
