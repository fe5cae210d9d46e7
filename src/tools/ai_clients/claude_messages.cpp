// Building and reading the Messages form.
#include "tools/ai_clients/claude_messages.h"

#include "tools/ai_clients/chat_completions.h"

namespace quvix::tools::ai {

nlohmann::ordered_json MessagesBody(const std::string& model, const std::string& prompt, double temperature,
                                    int max_tokens) {
  // The prompt goes in as one plain string, and max_tokens is always written, unlike the optional
  // one in ChatCompletionsBody.
  return {{"model", model},
          {"max_tokens", max_tokens},
          {"temperature", temperature},
          {"messages", nlohmann::ordered_json::array({{{"role", "user"}, {"content", prompt}}})}};
}

Result<std::string> MessagesText(std::string_view body) {
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Fail("返回内容无法解析");
  const auto content = parsed.find("content");
  if (content == parsed.end() || !content->is_array() || content->empty()) return Fail(kNoChoices);
  // Only the first block is read; if it is not an object or has no text, TextAt gives null and the
  // result is an empty string, not an error.
  const nlohmann::json& text = TextAt(*content, {"0", "text"});
  return text.is_string() ? text.get<std::string>() : std::string();
}

}  // namespace quvix::tools::ai
