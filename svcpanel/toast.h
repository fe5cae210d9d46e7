// The toast: a small borderless window that slides in at the edge of the work
// area, pauses, and slides out again. Each one runs on its own timer.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstddef>

#include "toast_math.h"

namespace quvix::svcpanel {

class ToastForm : public QWidget {
  Q_OBJECT

 public:
  // Every caller's toast: right-bottom, 3-second pause.
  static ToastForm* Show(const QString& text, int kind);

  ToastForm();
  ~ToastForm() override;
  ToastForm(const ToastForm&) = delete;
  ToastForm& operator=(const ToastForm&) = delete;

  void SetMessage(const QString& text, int kind, ToastPosition position);
  // Shows without taking the focus, just outside the work area, and starts sliding in.
  void Present();

  enum class Phase { Created, SlidingIn, Pausing, SlidingOut };
  Phase phase() const { return phase_; }
  ToastKind kind() const { return style_.kind; }
  QString title() const { return QString::fromUtf8(style_.title); }
  QString message() const { return text_; }
  ToastPosition position() const { return position_; }
  QRect messageRect() const { return message_rect_; }
  const QImage& background() const { return background_; }
  Box workArea() const;

  // For tests: while on, toasts start no timer and time passes only through
  // AdvanceTime, which plays every open toast's timer events falling within
  // the given milliseconds, so a slide can be checked frame by frame.
  static void SetManualTime(bool manual);
  static void AdvanceTime(int ms);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void OnSlideIn();
  void OnSlideOut();
  void BeginSlideOut();
  void DrawBackground();
  // One timer at a time: the slide steps, or the pause.
  void Arm(int interval_ms, bool repeat);
  void Disarm();
  void OnTick();
  void Elapse(int ms);

  QString text_;
  KindStyle style_ = StyleForKind(static_cast<int>(ToastKind::Information));
  ToastPosition position_ = ToastPosition::RightBottom;
  QPixmap picture_;
  QRect message_rect_{kMessageLeft, kMessageTop, kMessageWidth, kMessageHeight};
  QImage background_;
  Point at_;
  int counter_ = 0;
  Phase phase_ = Phase::Created;
  QTimer tick_;
  bool armed_ = false;
  bool repeat_ = false;
  int interval_ms_ = 0;
  int waited_ms_ = 0;  // manual time since the timer was armed
};

// The open toasts of this process. A toast adds itself when created and
// removes itself when destroyed; FreeAll ends those still open at exit.
class ToastRegistry {
 public:
  static void Add(ToastForm* toast);
  static void Remove(ToastForm* toast);
  static std::size_t Count();
  static void FreeAll();
};

}  // namespace quvix::svcpanel
