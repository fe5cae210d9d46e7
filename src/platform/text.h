#pragma once
// Trimming, splitting and whole-number parsing of user and sheet text: written once here so every
// screen and worker reads "  12 " and "a# b#" the same way.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quvix::platform {

// Without leading and trailing blanks (space, tab, CR, LF).
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);

// Split at `sep`, each element trimmed, empty elements dropped: "1# 2##3 " → {"1", "2", "3"}.
std::vector<std::string> SplitTrimmed(std::string_view text, char sep);

// The number when the whole text is one (no blanks, no trailing characters), else nothing.
template <typename Number>
std::optional<Number> ParseWhole(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A whole number typed by a user: blanks around it allowed, anything else reads as `fallback`.
int64_t WholeNumberOr(std::string_view text, int64_t fallback = 0);

}  // namespace quvix::platform
