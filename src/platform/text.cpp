// Text helpers shared by every layer (see text.h).
#include "platform/text.h"

namespace quvix::platform {

namespace {
// Cuts blanks off text, splits lists and reads whole numbers. Splitting and number reading both go
// through TrimView, so they agree on what a blank is.
constexpr const char* kBlanks = " \t\r\n";
}

std::string_view TrimView(std::string_view text) {
  const size_t begin = text.find_first_not_of(kBlanks);
  // Text of blanks alone stops here: substr would throw on npos.
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::vector<std::string> SplitTrimmed(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // `<=` lets start equal the size, as after a final separator; the last part then sets start to
  // size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = TrimView(text.substr(start, end - start));
    if (!part.empty()) out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

int64_t WholeNumberOr(std::string_view text, int64_t fallback) {
  // A number too large for int64_t also gives `fallback`.
  return ParseWhole<int64_t>(TrimView(text)).value_or(fallback);
}

}  // namespace quvix::platform
