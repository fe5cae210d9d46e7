// Lenient JSON readers (see json_values.h).
#include "models/json_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace quvix::models {

namespace {

// Turns loosely typed JSON into plain values, falling back to null, zero, empty text or nothing. A
// caller looks a field up by name and hands the result to a reader; an absent field arrives as
// null, which the readers accept, so no check is needed in between.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const nlohmann::json& FieldIgnoreCase(const nlohmann::json& object, std::string_view key) {
  // Static because a reference to it leaves the function. Other returns point into the object,
  // which must outlive them.
  static const nlohmann::json null_value;
  if (!object.is_object()) return null_value;
  // The exact spelling wins: with both "ID" and "id" present, asking for "id" gives the latter.
  if (auto exact = object.find(std::string(key)); exact != object.end()) return *exact;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (EqualsIgnoreCase(it.key(), key)) return it.value();
  return null_value;
}

std::optional<int64_t> CheckedInt64(double value) {
  // 2^63 is exactly representable; every double below it in magnitude converts.
  constexpr double kLimit = 9223372036854775808.0;
  // The limits differ because -2^63 fits and 2^63 does not.
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return std::nullopt;
  return static_cast<int64_t>(value);
}

std::optional<int64_t> JsonNumberInt64(const nlohmann::json& value) {
  // Must precede the integer test, which also accepts unsigned values and would wrap large ones.
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number()) return CheckedInt64(value.get<double>());
  return std::nullopt;
}

int64_t JsonInt(const nlohmann::json& value) {
  if (value.is_number()) return JsonNumberInt64(value).value_or(0);
  if (value.is_string()) {
    try {
      // Reads "12.7" as 12; text without a leading number, or out of range, throws and becomes 0.
      return std::stoll(value.get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

std::string JsonText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

}  // namespace quvix::models
