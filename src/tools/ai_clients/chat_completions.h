#pragma once
// The chat-completions wire format (deepseek, openrouter, doubao, Ark, OpenAI-compatible): one
// user message in, the first choice's message content out.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quvix::tools::ai {

inline constexpr const char* kNoChoices = "API返回数据格式异常";

// The value down a path of keys ("0" for an array's first element); null when any step is missing.
const nlohmann::json& TextAt(const nlohmann::json& root, std::initializer_list<const char*> path);

// {"model", "messages": [{"role": "user", "content"}], "temperature"?, "max_tokens"?}
nlohmann::ordered_json ChatCompletionsBody(const std::string& model, nlohmann::ordered_json content,
                                           std::optional<double> temperature, std::optional<int> max_tokens);

// choices[0].message.content; no choice is kNoChoices, a body that is not JSON a decoding error.
Result<std::string> FirstChoiceContent(std::string_view body);

}  // namespace quvix::tools::ai
