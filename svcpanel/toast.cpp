// The toast: a small borderless window that slides in at the edge of the work area, pauses, and
// slides out again.
#include "toast.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

namespace quvix::svcpanel {

namespace {

// Function statics, so both exist by the time the first toast registers. The mutex is not
// recursive: Add and Remove take it, so no toast may be created or destroyed by a thread that
// holds it.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::vector<ToastForm*>& RegistryList() {
  static std::vector<ToastForm*> list;
  return list;
}

QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

QFont TitleFont(const QFont& base) {
  QFont f = base;
  f.setPointSize(14);
  f.setBold(true);
  return f;
}

QFont MessageFont(const QFont& base) {
  QFont f = base;
  f.setPointSize(12);
  return f;
}

// Shared by SetMessage, which measures the text, and paintEvent, which draws it: both must wrap
// alike or the text would not fit its box.
constexpr int kMessageFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// Read only when a timer is armed, so set it before showing toasts; a timer already running keeps
// running.
bool manual_time = false;

}  // namespace

void ToastRegistry::Add(ToastForm* toast) {
  std::lock_guard lock(RegistryMutex());
  RegistryList().push_back(toast);
}

void ToastRegistry::Remove(ToastForm* toast) {
  std::lock_guard lock(RegistryMutex());
  std::erase(RegistryList(), toast);
}

std::size_t ToastRegistry::Count() {
  std::lock_guard lock(RegistryMutex());
  return RegistryList().size();
}

void ToastForm::SetManualTime(bool manual) { manual_time = manual; }

void ToastForm::AdvanceTime(int ms) {
  // Plays on a copy with the lock released, as a tick may run code that takes it. Closing a toast
  // only schedules its deletion for the event loop, so the copied pointers hold through the loop.
  std::vector<ToastForm*> open;
  {
    std::lock_guard lock(RegistryMutex());
    open = RegistryList();
  }
  for (ToastForm* t : open) t->Elapse(ms);
}

void ToastRegistry::FreeAll() {
  std::vector<ToastForm*> open;
  {
    std::lock_guard lock(RegistryMutex());
    open = RegistryList();
  }
  // Destructors take the lock to remove themselves, so delete outside it.
  for (ToastForm* t : open) delete t;
}

ToastForm* ToastForm::Show(const QString& text, int kind) {
  // The toast deletes itself once it has slid out, so the returned pointer must not be used past
  // that.
  auto* toast = new ToastForm();
  toast->SetMessage(text, kind, ToastPosition::RightBottom);
  toast->Present();
  return toast;
}

ToastForm::ToastForm()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Qt no longer clears the window before painting, so background_ must cover it whole.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedSize(kToastWidth, kToastHeight);
  // Off screen until placed.
  const QScreen* screen = QGuiApplication::primaryScreen();
  at_ = Point{-300, (screen != nullptr ? screen->geometry().height() : 0) + 300};
  move(at_.x, at_.y);
  ToastRegistry::Add(this);

  tick_.setTimerType(Qt::PreciseTimer);
  connect(&tick_, &QTimer::timeout, this, [this] {
    // Cleared before OnTick because the end of the pause arms the slide-out; clearing afterwards
    // would undo that. Elapse keeps the same order.
    if (!repeat_) armed_ = false;
    OnTick();
  });
}

ToastForm::~ToastForm() {
  Disarm();
  ToastRegistry::Remove(this);
}

// Replaces the timer armed before, so phase_ must change along with it: OnTick reads the phase to
// know what the interval meant.
void ToastForm::Arm(int interval_ms, bool repeat) {
  armed_ = true;
  repeat_ = repeat;
  interval_ms_ = interval_ms;
  waited_ms_ = 0;
  if (manual_time) return;
  tick_.setSingleShot(!repeat);
  tick_.start(interval_ms);
}

void ToastForm::Disarm() {
  armed_ = false;
  tick_.stop();
}

void ToastForm::OnTick() {
  switch (phase_) {
    case Phase::SlidingIn: OnSlideIn(); break;
    case Phase::Pausing: BeginSlideOut(); break;
    case Phase::SlidingOut: OnSlideOut(); break;
    case Phase::Created: break;
  }
}

// Plays the timer events within `ms`; what is left over after an event counts for the timer
// armed by it, as it would on the real clock.
void ToastForm::Elapse(int ms) {
  // Example: with 10 of 15 ms waited, another 40 ms give ticks after 5, 20 and 35 ms and leave 5
  // waited. The interval must be above zero, or a repeating timer would keep the loop going for
  // ever.
  while (armed_ && waited_ms_ + ms >= interval_ms_) {
    ms -= interval_ms_ - waited_ms_;
    waited_ms_ = 0;
    if (!repeat_) armed_ = false;
    OnTick();
  }
  if (armed_) waited_ms_ += ms;
}

Box ToastForm::workArea() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect r = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  return Box{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void ToastForm::SetMessage(const QString& text, int kind, ToastPosition position) {
  text_ = text;
  style_ = StyleForKind(kind);
  position_ = position;
  picture_ = QPixmap(QString::fromUtf8(style_.picture));

  const QFontMetrics fm(MessageFont(font()));
  const int needed = fm.boundingRect(QRect(0, 0, kMessageWidth, INT_MAX / 2), kMessageFlags, text).height();
  const ToastHeights h = GrowForText(needed);
  message_rect_ = QRect(kMessageLeft, kMessageTop, kMessageWidth, h.message);
  setFixedSize(kToastWidth, h.form);
  setAccessibleName(title());
  setAccessibleDescription(text_);
}

// Needs SetMessage first: the form's height decides both the background's size and the entry
// place. Moving before show() keeps the toast from appearing at its parking place.
void ToastForm::Present() {
  DrawBackground();
  at_ = EntryPlace(position_, workArea(), width(), height());
  move(at_.x, at_.y);
  show();
  phase_ = Phase::SlidingIn;
  Arm(kSlideIntervalMs, true);
}

void ToastForm::DrawBackground() {
  const int w = width();
  const int h = height();
  background_ = QImage(w, h, QImage::Format_RGB888);
  const Rgb start = FromBgr(style_.start_bgr);
  const Rgb end = FromBgr(style_.end_bgr);
  // One row of the gradient, repeated for every line.
  std::vector<uchar> row(static_cast<std::size_t>(w) * 3);
  for (int x = 0; x < w; ++x) {
    const Rgb c = GradientAt(start, end, x, w);
    row[static_cast<std::size_t>(x) * 3] = static_cast<uchar>(c.r);
    row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<uchar>(c.g);
    row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<uchar>(c.b);
  }
  // Copied line by line because QImage pads each line to a multiple of four bytes: 273 pixels take
  // 819 bytes in a line of 820.
  for (int y = 0; y < h; ++y) std::copy(row.begin(), row.end(), background_.scanLine(y));
  QPainter p(&background_);
  p.setPen(ToQColor(FromBgr(kFrameColour)));
  p.drawRect(0, 0, w - 1, h - 1);
}

void ToastForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, background_);
  p.drawPixmap(kPictureLeft, kPictureTop, kPictureSize, kPictureSize, picture_);

  p.setFont(TitleFont(font()));
  p.setPen(Qt::black);
  const QFontMetrics title_fm(p.font());
  // drawText takes the baseline, hence the ascent added to the title's top.
  p.drawText(QPoint(kTitleLeft, kTitleTop + title_fm.ascent()), title());

  // The line under the title, drawn as a sunken bevel edge.
  const int line_y = kMessageTop - 6;
  p.setPen(QColor(0xa0, 0xa0, 0xa0));
  p.drawLine(kTitleLeft, line_y, width() - 12, line_y);
  p.setPen(Qt::white);
  p.drawLine(kTitleLeft, line_y + 1, width() - 12, line_y + 1);

  p.setFont(MessageFont(font()));
  p.setPen(QColor(0, 0, 255));
  p.drawText(message_rect_, kMessageFlags, text_);
}

void ToastForm::mousePressEvent(QMouseEvent* event) {
  event->accept();
  BeginSlideOut();
}

void ToastForm::OnSlideIn() {
  const SlideState s = SlideInStep(position_, workArea(), width(), height(), SlideState{at_, counter_, false});
  counter_ = s.counter;
  at_ = s.at;
  move(at_.x, at_.y);
  if (s.done) {
    phase_ = Phase::Pausing;
    Arm(kPauseMs, false);
  }
}

// A click while sliding in turns the toast round where it is, with the counter reached so far.
// Further clicks while it slides out are ignored, and so do not restart the timer.
void ToastForm::BeginSlideOut() {
  if (phase_ == Phase::SlidingOut || phase_ == Phase::Created) return;
  phase_ = Phase::SlidingOut;
  Arm(kSlideIntervalMs, true);
}

void ToastForm::OnSlideOut() {
  const SlideState s = SlideOutStep(position_, workArea(), width(), height(), SlideState{at_, counter_, false});
  counter_ = s.counter;
  at_ = s.at;
  move(at_.x, at_.y);
  if (s.done) {
    // The object outlives close() until the event loop deletes it; still armed, it would go on
    // ticking, and Elapse would go on looping.
    Disarm();
    close();  // WA_DeleteOnClose frees it
  }
}

}  // namespace quvix::svcpanel
