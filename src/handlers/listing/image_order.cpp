// How the seller's position texts ("3#1#9", "1#2|3#4") pick uploaded photos.
#include "handlers/listing/image_order.h"

namespace quvix::handlers::listing {

namespace {

// Full addresses at the listed positions, invalid positions skipped.
std::vector<std::string> PhotosAt(const std::vector<std::string>& positions,
                                  const std::vector<std::string>& full_urls) {
  // The result can be shorter than the positions, or empty, because a skipped position leaves no
  // gap.
  std::vector<std::string> out;
  for (const auto& p : positions)
    if (auto url = PhotoAt(full_urls, ParsePosition(p))) out.push_back(*url);
  return out;
}

}  // namespace

// The fallback 0 lies below PhotoAt's range, so unreadable text takes the same skip path as a
// position past the last photo.
int ParsePosition(std::string_view element) { return platform::ParseWhole<int>(element).value_or(0); }

std::optional<std::string> PhotoAt(const std::vector<std::string>& full_urls, int position) {
  // The lower bound is tested first, so a negative position never reaches the unsigned cast, where
  // it would turn into a huge number.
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
  // One bar anywhere is enough to switch to groups. They stay as raw text here, so their positions
  // are not checked, and main_images stays empty.
  if (lunbo_shunxu.find('|') != std::string_view::npos) {
    carousel.grouped = true;
    carousel.groups = SplitTrimmed(lunbo_shunxu, '|');
    return carousel;
  }
  std::vector<std::string> positions = SplitTrimmed(lunbo_shunxu, '#');
  // The fallback to every photo depends on what is listed, not on what is valid: "9" with three
  // photos gives an empty text.
  carousel.main_images = JoinBar(positions.empty() ? full_urls : PhotosAt(positions, full_urls));
  return carousel;
}

std::string replaceParts(std::string_view addresses, std::string_view positions,
                         const std::vector<std::string>& full_urls) {
  std::vector<std::string> given = SplitTrimmed(addresses, '|');
  std::vector<std::string> wanted = SplitTrimmed(positions, '#');
  // Equal counts land here too: "a|b" with "3#9" and three photos gives photo 3 alone, while
  // "a|b|c" with the same positions goes to the loop and gives photo 3, b, c.
  if (wanted.size() >= given.size()) return JoinBar(PhotosAt(wanted, full_urls));
  for (size_t i = 0; i < wanted.size(); ++i)
    if (auto url = PhotoAt(full_urls, ParsePosition(wanted[i]))) given[i] = *url;
  return JoinBar(given);
}

}  // namespace quvix::handlers::listing
