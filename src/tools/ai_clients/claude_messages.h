#pragma once
// The Messages wire format (claude): x-api-key and a version header, the text of the first
// content block out.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quvix::tools::ai {

inline constexpr const char* kClaudeVersion = "2023-06-01";

nlohmann::ordered_json MessagesBody(const std::string& model, const std::string& prompt, double temperature,
                                    int max_tokens);
// content[0].text; no content block is the no-choices error.
Result<std::string> MessagesText(std::string_view body);

}  // namespace quvix::tools::ai
