#pragma once
// The two photo-title clients: Doubao on Volcengine Ark (endpoints.ark) and an OpenAI-compatible
// chat-completions endpoint (endpoints.openai_compat, through the local proxy when
// systemini.use_proxy is 1).
#include <string>
#include <string_view>

#include "command/app_settings.h"
#include "platform/http_client.h"
#include "platform/result.h"
#include "tools/ai_clients/photo_prep.h"

namespace quvix::tools::ai {

struct PhotoRequest {
  std::string apikey;
  std::string model;
  std::string prompt;
  PreparedPhoto photo;
};

inline constexpr int kOpenAiCompatMaxTokens = 300;

platform::HttpRequest BuildArkRequest(const command::AppSettings& settings, const PhotoRequest& request);
platform::HttpRequest BuildOpenAiCompatRequest(const command::AppSettings& settings, const PhotoRequest& request);

// Some gateways append an error object to a good answer: the body before `{"code":-1` when the
// marker appears after the first byte; the body as it is otherwise.
std::string CutErrorTail(std::string body);

Result<std::string> AskArk(const command::AppSettings& settings, const PhotoRequest& request);
Result<std::string> AskOpenAiCompat(const command::AppSettings& settings, const PhotoRequest& request);

}  // namespace quvix::tools::ai
