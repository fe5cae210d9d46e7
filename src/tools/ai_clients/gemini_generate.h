#pragma once
// The generateContent wire format (gemini): the key in x-goog-api-key, the model in the path, the
// text of the first candidate's parts out.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quvix::tools::ai {

// "/v1beta/models/<model>:generateContent"
std::string GenerateContentPath(const std::string& model);
nlohmann::ordered_json GenerateContentBody(const std::string& prompt, double temperature, int max_tokens);
// candidates[0].content.parts[*].text joined; no candidate is the no-choices error.
Result<std::string> GenerateContentText(std::string_view body);

}  // namespace quvix::tools::ai
