#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "toast_math.h"

namespace quvix::svcpanel {
namespace {

struct KindCase {
  int kind;
  ToastKind expected;
  std::string title;
  Rgb end;  // the end colour, converted from 0xBBGGRR
  Rgb last_column;
  Rgb middle_column;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << "kind " << c.kind; }

class ToastKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ToastKinds, StyleAndGradient) {
  const KindCase& c = GetParam();
  const KindStyle style = StyleForKind(c.kind);
  EXPECT_EQ(style.kind, c.expected);
  EXPECT_EQ(style.title, c.title);
  const Rgb start = FromBgr(style.start_bgr);
  const Rgb end = FromBgr(style.end_bgr);
  EXPECT_EQ(start, (Rgb{255, 255, 255}));
  EXPECT_EQ(end, c.end);
  EXPECT_EQ(GradientAt(start, end, 0, kToastWidth), start);
  EXPECT_EQ(GradientAt(start, end, kToastWidth / 2, kToastWidth), c.middle_column);
  EXPECT_EQ(GradientAt(start, end, kToastWidth - 1, kToastWidth), c.last_column);
}

// Middle column 136 of 273, last column 272: channel = 255 + x * (end - 255) / 273,
// the division truncating towards zero.
INSTANTIATE_TEST_SUITE_P(
    Table, ToastKinds,
    ::testing::Values(
        // error 0x8080f0: red f0, green 80, blue 80
        KindCase{0, ToastKind::Error, "系统错误信息", {0xf0, 0x80, 0x80}, {241, 129, 129}, {248, 192, 192}},
        KindCase{1, ToastKind::Information, "系统提示信息", {0x80, 0xe0, 0xf0}, {129, 225, 241}, {192, 240, 248}},
        // warning 0x80f0e0: red e0, green f0, blue 80
        KindCase{2, ToastKind::Warning, "系统警告信息", {0xe0, 0xf0, 0x80}, {225, 241, 129}, {240, 248, 192}},
        KindCase{7, ToastKind::Information, "系统提示信息", {0x80, 0xe0, 0xf0}, {129, 225, 241}, {192, 240, 248}},
        KindCase{-1, ToastKind::Information, "系统提示信息", {0x80, 0xe0, 0xf0}, {129, 225, 241}, {192, 240, 248}}),
    [](const auto& tc) { return "kind_" + std::to_string(tc.index); });

TEST(ToastGradient, TruncatesTowardsZeroInBothDirections) {
  // Falling channel: 255 + 1 * (0 - 255) / 2 = 255 - 127 (not 255 - 128).
  EXPECT_EQ(GradientAt({255, 0, 0}, {0, 255, 0}, 1, 2), (Rgb{128, 127, 0}));
}

TEST(ToastGrowth, OneLineKeepsTheFormAndALongMessageGrowsIt) {
  EXPECT_EQ(GrowForText(18).form, kToastHeight);
  EXPECT_EQ(GrowForText(kMessageHeight).form, kToastHeight);
  EXPECT_EQ(GrowForText(kMessageHeight).message, kMessageHeight);
  const ToastHeights grown = GrowForText(kMessageHeight + 40);
  EXPECT_EQ(grown.message, kMessageHeight + 40);
  EXPECT_EQ(grown.form, kToastHeight + 40);
}

struct PlaceCase {
  ToastPosition position;
  Point entry;
  Point final_place;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << "position " << static_cast<int>(c.position); }

// Work area of a 1024 x 768 screen with a 40-pixel panel at the bottom, and a
// toast of 273 x 130.
constexpr Box kWork{0, 0, 1024, 728};

class ToastPlaces : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ToastPlaces, EntryFinalAndTheSlidesBetween) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(EntryPlace(c.position, kWork, kToastWidth, kToastHeight), c.entry);
  EXPECT_EQ(FinalPlace(c.position, kWork, kToastWidth, kToastHeight), c.final_place);

  // Slide in: the counter counts the ticks and the steps grow with it; the
  // toast stops exactly on its final place and never passes it.
  SlideState s{c.entry, 0, false};
  std::vector<int> in_steps;
  while (!s.done) {
    const Point before = s.at;
    s = SlideInStep(c.position, kWork, kToastWidth, kToastHeight, s);
    in_steps.push_back(std::abs(s.at.x - before.x) + std::abs(s.at.y - before.y));
    ASSERT_LT(in_steps.size(), 500u);
  }
  EXPECT_EQ(s.at, c.final_place);
  EXPECT_EQ(s.counter, static_cast<int>(in_steps.size()));
  EXPECT_FALSE(HasLeft(c.position, kWork, s.at, kToastWidth, kToastHeight));
  for (std::size_t i = 0; i + 1 < in_steps.size(); ++i) {
    EXPECT_EQ(in_steps[i], StepSize(static_cast<int>(i) + 1));
  }
  EXPECT_LE(in_steps.back(), StepSize(s.counter));

  // Slide out: the same step sizes in reverse, slowing to one pixel, until the
  // toast has left the work area.
  const int in_count = s.counter;
  std::vector<int> out_steps;
  while (!s.done || out_steps.empty()) {
    const Point before = s.at;
    s = SlideOutStep(c.position, kWork, kToastWidth, kToastHeight, s);
    out_steps.push_back(std::abs(s.at.x - before.x) + std::abs(s.at.y - before.y));
    ASSERT_LT(out_steps.size(), 500u);
  }
  EXPECT_TRUE(HasLeft(c.position, kWork, s.at, kToastWidth, kToastHeight));
  const int out_count = static_cast<int>(out_steps.size());
  ASSERT_GE(out_count, in_count);
  for (int i = 0; i < out_count; ++i) {
    EXPECT_EQ(out_steps[static_cast<std::size_t>(i)], StepSize(std::max(in_count - 1 - i, 0))) << "tick " << i;
  }
  // The mirrored steps cover nearly all the way back; at most a handful of
  // one-pixel steps remain (the last step in is cut short, and the way out
  // ends a pixel or two further than the way in began).
  EXPECT_LE(out_count - in_count, 5) << "in " << in_count << ", out " << out_count;
}

INSTANTIATE_TEST_SUITE_P(Table, ToastPlaces,
                         ::testing::Values(
                             // left: top = (728 - 130) / 2 = 299, left = 0 - 273 + 1
                             PlaceCase{ToastPosition::Left, {-272, 299}, {0, 299}},
                             // right: left = 1024 - 1, stops with its right edge on 1024
                             PlaceCase{ToastPosition::Right, {1023, 299}, {751, 299}},
                             // right-top: top = 0 - 130 + 1, stops with its top on 0
                             PlaceCase{ToastPosition::RightTop, {751, -129}, {751, 0}},
                             // right-bottom: top = 728 - 2, stops with its bottom on 728
                             PlaceCase{ToastPosition::RightBottom, {751, 726}, {751, 598}}),
                         [](const auto& tc) {
                           return "position_" + std::to_string(static_cast<int>(tc.param.position));
                         });

TEST(ToastSlide, RightBottomStepSequence) {
  // 128 pixels in: 1,1,1,2,2,2,2,3,...,8,8,8 and a last step cut to 2.
  SlideState s{EntryPlace(ToastPosition::RightBottom, kWork, kToastWidth, kToastHeight), 0, false};
  std::vector<int> steps;
  while (!s.done) {
    const int before = s.at.y;
    s = SlideInStep(ToastPosition::RightBottom, kWork, kToastWidth, kToastHeight, s);
    steps.push_back(before - s.at.y);
  }
  const std::vector<int> expected{1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5,
                                  5, 5, 5, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 2};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(std::accumulate(steps.begin(), steps.end(), 0), 128);
}

TEST(ToastSlide, ClickDuringSlideInGoesBackFromWhereItIs) {
  // Three ticks in, then out: it moves down again and leaves below the work area.
  SlideState s{EntryPlace(ToastPosition::RightBottom, kWork, kToastWidth, kToastHeight), 0, false};
  for (int i = 0; i < 3; ++i) s = SlideInStep(ToastPosition::RightBottom, kWork, kToastWidth, kToastHeight, s);
  EXPECT_EQ(s.at.y, 726 - 3);
  int ticks = 0;
  do {
    s = SlideOutStep(ToastPosition::RightBottom, kWork, kToastWidth, kToastHeight, s);
    ++ticks;
  } while (!s.done);
  EXPECT_EQ(s.at.y, kWork.bottom);
  EXPECT_EQ(ticks, 5);  // five 1-pixel steps: the counter is small, so is the step
}

TEST(ToastSlide, WorkAreaAwayFromTheOrigin) {
  // A second monitor to the right, with a panel on top: places follow its edges.
  const Box work{1920, 32, 3200, 1024};
  EXPECT_EQ(EntryPlace(ToastPosition::RightTop, work, 273, 130), (Point{2927, -97}));
  EXPECT_EQ(FinalPlace(ToastPosition::RightTop, work, 273, 130), (Point{2927, 32}));
  EXPECT_EQ(FinalPlace(ToastPosition::Left, work, 273, 130), (Point{1920, 447}));
}

}  // namespace
}  // namespace quvix::svcpanel
