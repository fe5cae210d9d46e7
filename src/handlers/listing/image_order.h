#pragma once
// How the seller's position texts ("3#1#9", "1#2|3#4") pick uploaded photos. Positions are
// 1-based; elements are trimmed, empty ones dropped, and a non-number counts as 0 (never valid).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace quvix::handlers::listing {

using platform::SplitTrimmed;
// The element as a position; 0 when it is not a whole number.
int ParsePosition(std::string_view element);
// The full address at a 1-based position, when it lies within 1..N.
std::optional<std::string> PhotoAt(const std::vector<std::string>& full_urls, int position);

struct Carousel {
  std::string main_images;          // "|"-joined full addresses; empty when grouped
  std::vector<std::string> groups;  // one "#"-list per SKC when the order holds "|"
  bool grouped = false;
};

// The carousel rule: no order → every photo; "#"-positions → those photos in order (positions
// outside 1..N skipped, every photo when none is listed); "|" → groups for the SKCs.
Carousel ApplyCarouselRule(std::string_view lunbo_shunxu, const std::vector<std::string>& full_urls);

// Rewrites a "|"-list of addresses by "#"-positions: fewer positions than addresses replace the
// first addresses one by one (an invalid position keeps that address); otherwise the result is
// made of the listed photos only.
std::string replaceParts(std::string_view addresses, std::string_view positions,
                         const std::vector<std::string>& full_urls);

std::string JoinBar(const std::vector<std::string>& parts);

}  // namespace quvix::handlers::listing
