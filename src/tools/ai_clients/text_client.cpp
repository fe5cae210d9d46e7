// The multi-provider text client: which wire format and address each provider name takes.
#include "tools/ai_clients/text_client.h"

#include "tools/ai_clients/chat_completions.h"
#include "tools/ai_clients/claude_messages.h"
#include "tools/ai_clients/gemini_generate.h"
#include "tools/ai_clients/model_request.h"

namespace quvix::tools::ai {

namespace {

std::string Base(const command::Endpoints& endpoints, Provider provider) {
  // The settings map is keyed by the names ProviderName returns, so changing one of those strings
  // also changes which address is looked up.
  auto it = endpoints.providers.find(ProviderName(provider));
  // A provider without an entry gets an empty base, and its request URL is then the path alone.
  return TrimmedBase(it == endpoints.providers.end() ? std::string() : it->second);
}

}  // namespace

// The match is exact and case-sensitive, and any other name falls through to DeepSeek: "Claude"
// with a capital selects DeepSeek, not Claude.
Provider ProviderByName(std::string_view platform_name) {
  if (platform_name == "claude") return Provider::Claude;
  if (platform_name == "doubao") return Provider::Doubao;
  if (platform_name == "gemini") return Provider::Gemini;
  if (platform_name == "openrouter") return Provider::OpenRouter;
  return Provider::DeepSeek;
}

std::string ProviderName(Provider provider) {
  switch (provider) {
    case Provider::Claude: return "claude";
    case Provider::Doubao: return "doubao";
    case Provider::Gemini: return "gemini";
    case Provider::OpenRouter: return "openrouter";
    // Breaks out to the shared return, which also gives the function a result after the switch.
    case Provider::DeepSeek: break;
  }
  return "deepseek";
}

platform::HttpRequest BuildTextRequest(const command::Endpoints& endpoints, Provider provider, const TextRequest& r) {
  platform::HttpRequest request;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}};
  // The base has no trailing slash, so each branch adds a path that starts with one.
  const std::string base = Base(endpoints, provider);
  switch (provider) {
    case Provider::Claude:
      request.url = base + "/v1/messages";
      // Claude and Gemini take the bare key in a header of their own; the Bearer prefix belongs to
      // the default branch only.
      request.headers.emplace_back("x-api-key", r.apikey);
      request.headers.emplace_back("anthropic-version", kClaudeVersion);
      request.body = MessagesBody(r.model, r.prompt, r.temperature, kTextMaxTokens).dump();
      break;
    case Provider::Gemini:
      request.url = base + GenerateContentPath(r.model);
      request.headers.emplace_back("x-goog-api-key", r.apikey);
      request.body = GenerateContentBody(r.prompt, r.temperature, kTextMaxTokens).dump();
      break;
    // Doubao, OpenRouter and DeepSeek share this form. A new Provider value would land here too,
    // and in the default of ReadTextReply, unless both switches get a case for it.
    default:
      request.url = base + "/chat/completions";
      request.headers.emplace_back("Authorization", "Bearer " + r.apikey);
      // The prompt string converts to a JSON string, so content is plain text here and not the
      // array of parts the photo clients send.
      request.body = ChatCompletionsBody(r.model, r.prompt, r.temperature, kTextMaxTokens).dump();
      break;
  }
  return request;
}

// The cases must pair with those of BuildTextRequest: a reply read in another provider's form
// would lack the expected array and come back as kNoChoices.
Result<std::string> ReadTextReply(Provider provider, std::string_view body) {
  switch (provider) {
    case Provider::Claude: return MessagesText(body);
    case Provider::Gemini: return GenerateContentText(body);
    default: return FirstChoiceContent(body);
  }
}

Result<std::string> GenerateText(const command::AppSettings& settings, std::string_view platform_name,
                                 const TextRequest& r) {
  // Resolved once and used for both building and reading, so the two cannot disagree on the wire
  // format.
  const Provider provider = ProviderByName(platform_name);
  auto body = SendBuilt(settings.http, [&] { return BuildTextRequest(settings.endpoints, provider, r); });
  if (!body) return Fail(body.error());
  return ReadTextReply(provider, *body);
}

}  // namespace quvix::tools::ai
