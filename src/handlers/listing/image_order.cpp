#include "handlers/listing/image_order.h"

#include <charconv>

namespace quvix::handlers::listing {

namespace {

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// Full addresses at the listed positions, invalid positions skipped.
std::vector<std::string> PhotosAt(const std::vector<std::string>& positions, const std::vector<std::string>& full_urls) {
  std::vector<std::string> out;
  for (const auto& p : positions)
    if (auto url = PhotoAt(full_urls, ParsePosition(p))) out.push_back(*url);
  return out;
}

}  // namespace

std::vector<std::string> SplitTrimmed(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = Trim(text.substr(start, end - start));
    if (!part.empty()) out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

int ParsePosition(std::string_view element) {
  int value = 0;
  auto [end, error] = std::from_chars(element.data(), element.data() + element.size(), value);
  return error == std::errc() && end == element.data() + element.size() ? value : 0;
}

std::optional<std::string> PhotoAt(const std::vector<std::string>& full_urls, int position) {
  if (position < 1 || static_cast<size_t>(position) > full_urls.size()) return std::nullopt;
  return full_urls[static_cast<size_t>(position) - 1];
}

std::string JoinBar(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '|';
    out += parts[i];
  }
  return out;
}

Carousel ApplyCarouselRule(std::string_view lunbo_shunxu, const std::vector<std::string>& full_urls) {
  Carousel carousel;
  if (lunbo_shunxu.find('|') != std::string_view::npos) {
    carousel.grouped = true;
    carousel.groups = SplitTrimmed(lunbo_shunxu, '|');
    return carousel;
  }
  std::vector<std::string> positions = SplitTrimmed(lunbo_shunxu, '#');
  carousel.main_images = JoinBar(positions.empty() ? full_urls : PhotosAt(positions, full_urls));
  return carousel;
}

std::string replaceParts(std::string_view addresses, std::string_view positions, const std::vector<std::string>& full_urls) {
  std::vector<std::string> given = SplitTrimmed(addresses, '|');
  std::vector<std::string> wanted = SplitTrimmed(positions, '#');
  if (wanted.size() >= given.size()) return JoinBar(PhotosAt(wanted, full_urls));
  for (size_t i = 0; i < wanted.size(); ++i)
    if (auto url = PhotoAt(full_urls, ParsePosition(wanted[i]))) given[i] = *url;
  return JoinBar(given);
}

}  // namespace quvix::handlers::listing
