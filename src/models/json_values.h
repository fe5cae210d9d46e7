#pragma once
// Lenient readers for JSON from outside services (the ERP, the vendor service, AI providers), which
// send numbers as texts and spell keys in any letter case.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quvix::models {

// A value of an object by key in any letter case; null when absent.
const nlohmann::json& FieldIgnoreCase(const nlohmann::json& object, std::string_view key);

// A number, or a text that starts with one; 0 otherwise.
int64_t JsonInt(const nlohmann::json& value);
// An outside number as a 64-bit integer (the fraction cut off); nothing when it is not finite or
// does not fit, which a plain cast would leave undefined.
std::optional<int64_t> CheckedInt64(double value);
// A JSON number as a 64-bit integer; nothing for a non-number or one that does not fit.
std::optional<int64_t> JsonNumberInt64(const nlohmann::json& value);
// A text as it is; null as empty; anything else as its JSON text.
std::string JsonText(const nlohmann::json& value);

}  // namespace quvix::models
