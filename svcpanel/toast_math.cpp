// Arithmetic of the toast window: styles, gradient, places and slide steps.
#include "toast_math.h"

#include <algorithm>

namespace quvix::svcpanel {

// Example: 0x8080f0, the end colour of errors, gives red 240, green 128, blue 128.
Rgb FromBgr(std::uint32_t bgr) {
  return Rgb{static_cast<int>(bgr & 0xff), static_cast<int>((bgr >> 8) & 0xff), static_cast<int>((bgr >> 16) & 0xff)};
}

KindStyle StyleForKind(int kind) {
  switch (kind) {
    case static_cast<int>(ToastKind::Error):
      return {ToastKind::Error, "系统错误信息", ":/svcpanel/error.png", 0xffffff, 0x8080f0};
    case static_cast<int>(ToastKind::Warning):
      return {ToastKind::Warning, "系统警告信息", ":/svcpanel/warning.png", 0xffffff, 0x80f0e0};
    default: return {ToastKind::Information, "系统提示信息", ":/svcpanel/information.png", 0xffffff, 0xf0e080};
  }
}

// The last column stops just short of a differing end colour: in the error gradient at width 273,
// column 272 has green 255 + 272 * -127 / 273 = 129, not 128.
Rgb GradientAt(Rgb start, Rgb end, int x, int width) {
  if (width <= 0) return start;
  // Whole-number division, truncating towards zero as C++ does for negatives too.
  auto channel = [&](int a, int b) { return a + x * (b - a) / width; };
  return Rgb{channel(start.r, end.r), channel(start.g, end.g), channel(start.b, end.b)};
}

ToastHeights GrowForText(int text_height) {
  if (text_height <= kMessageHeight) return {};
  return {text_height, kToastHeight + (text_height - kMessageHeight)};
}

// The toast starts with one line of pixels showing in the work area, or two for RightBottom.
Point EntryPlace(ToastPosition pos, const Box& work, int width, int height) {
  switch (pos) {
    case ToastPosition::Left: return {work.left - width + 1, (work.bottom - height) / 2};
    case ToastPosition::Right: return {work.right - 1, (work.bottom - height) / 2};
    case ToastPosition::RightTop: return {work.right - width, work.top - height + 1};
    case ToastPosition::RightBottom: break;
  }
  return {work.right - width, work.bottom - 2};
}

// The other coordinate comes from EntryPlace, so a slide runs along one axis only, as
// InwardDirection assumes.
Point FinalPlace(ToastPosition pos, const Box& work, int width, int height) {
  const Point entry = EntryPlace(pos, work, width, height);
  switch (pos) {
    case ToastPosition::Left: return {work.left, entry.y};
    case ToastPosition::Right: return {work.right - width, entry.y};
    case ToastPosition::RightTop: return {entry.x, work.top};
    case ToastPosition::RightBottom: break;
  }
  return {entry.x, work.bottom - height};
}

// Left and Right count as gone with up to two pixel columns still inside, RightTop with one row,
// RightBottom only when fully below the edge.
bool HasLeft(ToastPosition pos, const Box& work, Point at, int width, int height) {
  switch (pos) {
    case ToastPosition::Left: return at.x <= work.left - width + 2;
    case ToastPosition::Right: return at.x >= work.right - 2;
    case ToastPosition::RightTop: return at.y <= work.top - height + 1;
    case ToastPosition::RightBottom: break;
  }
  return at.y >= work.bottom;
}

// At least 1 even for counter 0, so a slide-out keeps moving after its counter has run down.
// Counters 1 to 3 give 1, 4 gives 2, 11 gives 4.
int StepSize(int counter) { return counter * 3 / 11 + 1; }

namespace {

// Unit vector of the slide-in direction; sliding out goes the opposite way.
Point InwardDirection(ToastPosition pos) {
  switch (pos) {
    case ToastPosition::Left: return {1, 0};
    case ToastPosition::Right: return {-1, 0};
    case ToastPosition::RightTop: return {0, 1};
    case ToastPosition::RightBottom: break;
  }
  return {0, -1};
}

}  // namespace

SlideState SlideInStep(ToastPosition pos, const Box& work, int width, int height, SlideState s) {
  const Point dir = InwardDirection(pos);
  const Point target = FinalPlace(pos, work, width, height);
  const int remaining = (target.x - s.at.x) * dir.x + (target.y - s.at.y) * dir.y;
  s.counter += 1;
  // A 130 high toast at RightBottom has 128 pixels to go: 28 ticks cover 126, and the 29th is cut
  // from 8 to 2. The inner max keeps clamp's upper bound from falling below its lower one.
  const int step = std::clamp(StepSize(s.counter), 0, std::max(remaining, 0));
  s.at.x += dir.x * step;
  s.at.y += dir.y * step;
  // The second test ends a slide whose other coordinate no longer matches the target, as after a
  // work area change; the first alone would not.
  s.done = s.at == target || remaining <= 0;
  return s;
}

SlideState SlideOutStep(ToastPosition pos, const Box& work, int width, int height, SlideState s) {
  const Point dir = InwardDirection(pos);
  if (s.counter > 0) s.counter -= 1;
  const int step = StepSize(s.counter);
  s.at.x -= dir.x * step;
  s.at.y -= dir.y * step;
  s.done = HasLeft(pos, work, s.at, width, height);
  return s;
}

}  // namespace quvix::svcpanel
