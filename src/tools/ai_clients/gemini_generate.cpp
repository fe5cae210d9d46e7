// Building and reading the generateContent form.
#include "tools/ai_clients/gemini_generate.h"

#include "tools/ai_clients/chat_completions.h"

namespace quvix::tools::ai {

std::string GenerateContentPath(const std::string& model) { return "/v1beta/models/" + model + ":generateContent"; }

nlohmann::ordered_json GenerateContentBody(const std::string& prompt, double temperature, int max_tokens) {
  // The brace depth decides the JSON shape: the outer pair around the text part makes parts an
  // array of one object, and with one pair fewer it would be a bare object.
  return {{"contents", nlohmann::ordered_json::array({{{"role", "user"}, {"parts", {{{"text", prompt}}}}}})},
          {"generationConfig", {{"temperature", temperature}, {"maxOutputTokens", max_tokens}}}};
}

Result<std::string> GenerateContentText(std::string_view body) {
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Fail("返回内容无法解析");
  const auto candidates = parsed.find("candidates");
  if (candidates == parsed.end() || !candidates->is_array() || candidates->empty()) return Fail(kNoChoices);
  std::string text;
  const nlohmann::json& parts = TextAt(*candidates, {"0", "content", "parts"});
  // A candidate without parts gives an empty success, while a missing candidate is an error.
  if (!parts.is_array()) return text;
  // Parts without a text string are skipped and the rest joined with no separator: "Red " and
  // "shirt" give "Red shirt".
  for (const auto& part : parts)
    if (part.is_object() && part.contains("text") && part["text"].is_string()) text += part["text"].get<std::string>();
  return text;
}

}  // namespace quvix::tools::ai
