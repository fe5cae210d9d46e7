#include "handlers/listing/image_order.h"

#include <gtest/gtest.h>

namespace quvix::handlers::listing {
namespace {

const std::vector<std::string> kFive = {"P1", "P2", "P3", "P4", "P5"};

struct CarouselCase {
  const char* order;
  const char* main_images;
};

TEST(CarouselRule, MainImagesFromPositions) {
  const CarouselCase cases[] = {
      {"3#1#9", "P3|P1"},        // beyond the photos: skipped
      {"0#2", "P2"},             // 0 is never a photo
      {"x# 4 ##2", "P4|P2"},     // a non-number is skipped; blanks trimmed
      {"", "P1|P2|P3|P4|P5"},    // no order: every photo in paixu order
      {"##", "P1|P2|P3|P4|P5"},  // nothing listed: every photo
      {"0#9", ""},               // listed, none valid
  };
  for (const auto& c : cases) {
    Carousel carousel = ApplyCarouselRule(c.order, kFive);
    EXPECT_FALSE(carousel.grouped) << c.order;
    EXPECT_EQ(carousel.main_images, c.main_images) << c.order;
  }
}

TEST(CarouselRule, GroupsGoToTheSkcs) {
  Carousel carousel = ApplyCarouselRule(" 1#2 | 3#4 ||", kFive);
  EXPECT_TRUE(carousel.grouped);
  EXPECT_EQ(carousel.main_images, "");
  EXPECT_EQ(carousel.groups, (std::vector<std::string>{"1#2", "3#4"}));
}

struct ReplaceCase {
  const char* addresses;
  const char* positions;
  const char* want;
};

TEST(ReplaceParts, FewerPositionsReplaceTheFirstAddresses) {
  const ReplaceCase cases[] = {
      {"a|b|c", "2", "P2|b|c"},
      {"a|b|c", "9#3", "a|P3|c"},  // an invalid position keeps its address
      {"a||b|c|", "x", "a|b|c"},   // empty addresses dropped
  };
  for (const auto& c : cases) EXPECT_EQ(replaceParts(c.addresses, c.positions, kFive), c.want) << c.positions;
}

TEST(ReplaceParts, AsManyPositionsBuildANewList) {
  const ReplaceCase cases[] = {
      {"a|b|c", "2#1#3", "P2|P1|P3"},
      {"a|b", "2#7#0#5", "P2|P5"},  // invalid positions skipped
      {"", "4", "P4"},
      {"a", "9", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(replaceParts(c.addresses, c.positions, kFive), c.want) << c.positions;
}

TEST(Positions, ParseAndPick) {
  EXPECT_EQ(ParsePosition("12"), 12);
  EXPECT_EQ(ParsePosition("1a"), 0);
  EXPECT_EQ(ParsePosition("-2"), -2);
  EXPECT_EQ(PhotoAt(kFive, 5), "P5");
  EXPECT_EQ(PhotoAt(kFive, 6), std::nullopt);
  EXPECT_EQ(PhotoAt(kFive, -2), std::nullopt);
}

}  // namespace
}  // namespace quvix::handlers::listing
