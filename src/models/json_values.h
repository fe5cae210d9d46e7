#pragma once
// Lenient readers for JSON from outside services (the ERP, the vendor service, AI providers), which
// send numbers as texts and spell keys in any letter case.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quvix::models {

// A value of an object by key in any letter case; null when absent.
const nlohmann::json& FieldIgnoreCase(const nlohmann::json& object, std::string_view key);

// A number, or a text that starts with one; 0 otherwise.
int64_t JsonInt(const nlohmann::json& value);
// A text as it is; null as empty; anything else as its JSON text.
std::string JsonText(const nlohmann::json& value);

}  // namespace quvix::models
