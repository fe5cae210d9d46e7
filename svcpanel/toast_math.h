// Arithmetic of the toast window: styles, gradient, places and slide steps.
// Kept free of Qt so it can be checked case by case.
#pragma once

#include <cstdint>

namespace quvix::svcpanel {

enum class ToastKind { Error = 0, Information = 1, Warning = 2 };
enum class ToastPosition { Left = 0, Right = 1, RightTop = 2, RightBottom = 3 };

// Form layout (client pixels).
inline constexpr int kToastWidth = 273;
inline constexpr int kToastHeight = 130;
inline constexpr int kPictureLeft = 11, kPictureTop = 11, kPictureSize = 32;
inline constexpr int kTitleLeft = 59, kTitleTop = 16;
inline constexpr int kMessageLeft = 59, kMessageTop = 44;
inline constexpr int kMessageWidth = 200, kMessageHeight = 71;
inline constexpr int kSlideIntervalMs = 15;
inline constexpr int kPauseMs = 3000;
inline constexpr std::uint32_t kFrameColour = 0x777777;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Colours are written as 0xBBGGRR, blue in the high byte.
Rgb FromBgr(std::uint32_t bgr);

struct KindStyle {
  ToastKind kind;
  const char* title;    // UTF-8
  const char* picture;  // resource path
  std::uint32_t start_bgr;
  std::uint32_t end_bgr;
};

// Any value other than error (0) or warning (2) reads as information.
KindStyle StyleForKind(int kind);

// Column x of the horizontal gradient of a form `width` pixels wide: each
// channel steps in whole numbers from start at the left towards end.
Rgb GradientAt(Rgb start, Rgb end, int x, int width);

// Right and bottom lie one past the last pixel (unlike QRect).
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct ToastHeights {
  int message = kMessageHeight;
  int form = kToastHeight;
};

// A message taller than its box grows the box and the form by the same amount.
ToastHeights GrowForText(int text_height);

// Just outside the work area, on the side of the position.
Point EntryPlace(ToastPosition pos, const Box& work, int width, int height);
// Where sliding in stops: flush with the work area's edge.
Point FinalPlace(ToastPosition pos, const Box& work, int width, int height);
// True once a sliding-out toast has left the work area.
bool HasLeft(ToastPosition pos, const Box& work, Point at, int width, int height);

int StepSize(int counter);

struct SlideState {
  Point at;
  int counter = 0;
  bool done = false;
};

// One 15 ms tick of sliding in: the counter grows, the step with it, and the
// last step is cut short so the toast stops exactly on its final place.
SlideState SlideInStep(ToastPosition pos, const Box& work, int width, int height, SlideState s);
// One tick of sliding out: the counter shrinks (not below 0), the toast moves
// back the way it came; done once it has left the work area.
SlideState SlideOutStep(ToastPosition pos, const Box& work, int width, int height, SlideState s);

}  // namespace quvix::svcpanel
