// Building and reading the chat-completions form.
#include "tools/ai_clients/chat_completions.h"

namespace quvix::tools::ai {

const nlohmann::json& TextAt(const nlohmann::json& root, std::initializer_list<const char*> path) {
  // Returned by reference when a step is missing, so it has to outlive the call; a found value
  // points into root instead, which the caller must keep alive.
  static const nlohmann::json none;
  const nlohmann::json* at = &root;
  for (const char* step : path) {
    // Only "0" indexes an array; on an object the same step is looked up as an ordinary key.
    if (at->is_array() && !at->empty() && std::string_view(step) == "0") at = &(*at)[0];
    else if (at->is_object() && at->contains(step)) at = &(*at)[step];
    else return none;
  }
  return *at;
}

nlohmann::ordered_json ChatCompletionsBody(const std::string& model, nlohmann::ordered_json content,
                                           std::optional<double> temperature, std::optional<int> max_tokens) {
  nlohmann::ordered_json body = {
      {"model", model},
      {"messages", nlohmann::ordered_json::array({{{"role", "user"}, {"content", std::move(content)}}})}};
  if (temperature) body["temperature"] = *temperature;
  if (max_tokens) body["max_tokens"] = *max_tokens;
  return body;
}

Result<std::string> FirstChoiceContent(std::string_view body) {
  // With exceptions off, bad JSON gives a discarded value to test instead of a throw.
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Fail("返回内容无法解析");
  const auto choices = parsed.find("choices");
  if (choices == parsed.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
    return Fail(kNoChoices);
  const nlohmann::json& content = TextAt(*choices, {"0", "message", "content"});
  // Content that is missing or null is a success with empty text, so success alone does not mean
  // there is text.
  return content.is_string() ? content.get<std::string>() : std::string();
}

}  // namespace quvix::tools::ai
