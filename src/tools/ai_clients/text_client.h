#pragma once
// The text model client: the provider chosen by the platform's name, each in its own wire format
// at its base address (endpoints.providers.*), one user message, at most 500 tokens.
#include <string>
#include <string_view>

#include "command/app_settings.h"
#include "platform/http_client.h"
#include "platform/result.h"

namespace quvix::tools::ai {

enum class Provider { DeepSeek, Claude, Doubao, Gemini, OpenRouter };

// "claude", "doubao", "gemini", "openrouter" as written; any other name is deepseek.
Provider ProviderByName(std::string_view platform_name);
std::string ProviderName(Provider provider);

struct TextRequest {
  std::string apikey;
  std::string model;
  std::string prompt;
  double temperature = 0;
};

inline constexpr int kTextMaxTokens = 500;

platform::HttpRequest BuildTextRequest(const command::Endpoints& endpoints, Provider provider,
                                       const TextRequest& request);
Result<std::string> ReadTextReply(Provider provider, std::string_view body);

// One call; errors carry no key.
Result<std::string> GenerateText(const command::AppSettings& settings, std::string_view platform_name,
                                 const TextRequest& request);

}  // namespace quvix::tools::ai
