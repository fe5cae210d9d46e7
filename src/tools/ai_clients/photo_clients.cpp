// Requests and replies of the two photo-title clients.
#include "tools/ai_clients/photo_clients.h"

#include <spdlog/spdlog.h>

#include "tools/ai_clients/chat_completions.h"
#include "tools/ai_clients/model_request.h"
#include "tools/erp_client.h"

namespace quvix::tools::ai {

namespace {

using json = nlohmann::ordered_json;

// Matched as exact bytes: an error object with a space after the colon, or with another key first,
// is not recognised.
constexpr std::string_view kErrorMarker = R"({"code":-1)";

platform::HttpRequest JsonPost(std::string url, const std::string& apikey, std::string body) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + apikey}};
  request.body = std::move(body);
  return request;
}

}  // namespace

platform::HttpRequest BuildArkRequest(const command::AppSettings& settings, const PhotoRequest& r) {
  // The photo comes before the text here; BuildOpenAiCompatRequest sends them the other way round.
  json content = json::array(
      {{{"type", "image_url"}, {"image_url", {{"url", r.photo.DataUrl()}}}}, {{"type", "text"}, {"text", r.prompt}}});
  // The two nullopt values keep temperature and max_tokens out of the body altogether, which
  // leaves both to the service.
  return JsonPost(TrimmedBase(settings.endpoints.ark) + "/chat/completions", r.apikey,
                  ChatCompletionsBody(r.model, std::move(content), std::nullopt, std::nullopt).dump());
}

platform::HttpRequest BuildOpenAiCompatRequest(const command::AppSettings& settings, const PhotoRequest& r) {
  // The image key of the text part is always sent, empty.
  json content = json::array({{{"type", "text"}, {"text", r.prompt}, {"image_url", {{"url", ""}}}},
                              {{"type", "image_url"}, {"image_url", {{"url", r.photo.DataUrl()}}}}});
  platform::HttpRequest request =
      JsonPost(TrimmedBase(settings.endpoints.openai_compat) + "/v1/chat/completions", r.apikey,
               ChatCompletionsBody(r.model, std::move(content), std::nullopt, kOpenAiCompatMaxTokens).dump());
  // Inserted at the front, so it precedes the Content-Type and Authorization headers that JsonPost
  // has already set.
  request.headers.emplace(request.headers.begin(), "User-Agent", kBrowserAgent);
  // Any value other than 1 leaves the request's proxy field untouched.
  if (settings.use_proxy == 1) request.proxy = "http://127.0.0.1:" + settings.agent_port;
  return request;
}

std::string CutErrorTail(std::string body) {
  const size_t at = body.find(kErrorMarker);
  // A marker at 0 means the whole body is the error object. It is kept, and FirstChoiceContent
  // then reports kNoChoices for it because it has no choices, where an empty body would only give
  // a parse error.
  if (at == std::string::npos || at == 0) return body;
  // With a 500-byte answer followed by the error object, at is 500 and exactly the answer remains.
  // Left in place, the second object would make the whole body invalid JSON.
  body.resize(at);
  spdlog::info("错误JSON开始位置: {}", at);
  spdlog::info("清理后数据长度: {}", body.size());
  spdlog::info("是否还包含错误: {}", body.find(kErrorMarker) != std::string::npos);
  return body;
}

Result<std::string> AskArk(const command::AppSettings& settings, const PhotoRequest& request) {
  // The request is built inside the lambda because dump throws on text that is not UTF-8, and
  // SendBuilt turns that exception into an error only while it runs the builder.
  auto body = SendBuilt(settings.http, [&] { return BuildArkRequest(settings, request); });
  if (!body) {
    spdlog::warn("standard chat error: {}", body.error());
    return Fail(body.error());
  }
  return FirstChoiceContent(*body);
}

Result<std::string> AskOpenAiCompat(const command::AppSettings& settings, const PhotoRequest& request) {
  auto body = SendBuilt(settings.http, [&] { return BuildOpenAiCompatRequest(settings, request); });
  if (!body) return Fail(body.error());
  // The tail has to be cut before parsing; AskArk parses its body directly.
  return FirstChoiceContent(CutErrorTail(std::move(body).value()));
}

}  // namespace quvix::tools::ai
