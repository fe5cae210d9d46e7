// The window and the toasts on a real X server (xvfb-run), and the real
// svcpanel program for the single-instance rule.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "os/process_control.h"
#include "panel_window.h"
#include "test_layout.h"
#include "toast.h"

namespace quvix::svcpanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Layout;
using testing::LayoutOptions;

// Runs the Qt event loop while it waits, so timers, paints and deferred deletes go on; a plain
// sleep would hold them up. False means that the time ran out.
bool WaitUntil(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

Point PlaceOf(const ToastForm* t) { return Point{t->x(), t->y()}; }

// Worked out from the toast's real size, so it also holds for a form that a long message has made
// taller.
Point FinalOf(const ToastForm* t) { return FinalPlace(t->position(), t->workArea(), t->width(), t->height()); }

// Toasts on a clock the test moves: every check falls on a known frame.
class Toasts : public ::testing::Test {
 protected:
  // The manual clock must be on before a toast is shown, or its slide would run on real time and
  // the frame counts below would not hold.
  void SetUp() override { ToastForm::SetManualTime(true); }
  // Toasts left open by a test are freed while the clock is still manual, and the count must reach
  // 0, since the registry is shared by all tests in the program.
  void TearDown() override {
    ToastRegistry::FreeAll();
    EXPECT_EQ(ToastRegistry::Count(), 0u);
    ToastForm::SetManualTime(false);
  }

  // Moves time a slide frame at a time until `done`; the frames it took, or -1 after `limit`.
  static int FramesUntil(const std::function<bool()>& done, int limit = 400) {
    // The condition is tested before time moves, so 0 means it already held. Callers assert a
    // result above 0, which rejects both that case and the -1 of a timeout.
    for (int frames = 0; frames <= limit; ++frames) {
      if (done()) return frames;
      ToastForm::AdvanceTime(kSlideIntervalMs);
    }
    return -1;
  }
  // Closed counts as gone even before the object is deleted; QPointer turns null by itself on
  // deletion, so neither state leaves a dangling pointer.
  static bool Gone(const QPointer<ToastForm>& t) { return t.isNull() || !t->isVisible(); }
  // A closed toast deletes itself from the event loop.
  static bool Freed(const QPointer<ToastForm>& t) {
    return WaitUntil([&] { return t.isNull(); }, 1000);
  }
};

TEST_F(Toasts, KindsSetTitleAndPaintTheGradient) {
  struct Case {
    int kind;
    const char* title;
  };
  // Kind 9 is not a known one and must get the same title as kind 1.
  for (const Case c :
       {Case{0, "系统错误信息"}, Case{1, "系统提示信息"}, Case{2, "系统警告信息"}, Case{9, "系统提示信息"}}) {
    ToastForm* t = ToastForm::Show(QStringLiteral("一行消息"), c.kind);
    EXPECT_EQ(t->title(), QString::fromUtf8(c.title));
    EXPECT_EQ(t->size(), QSize(kToastWidth, kToastHeight));
    // What the window paints: the grey frame, then the gradient inside it.
    const QImage& bg = t->background();
    const KindStyle style = StyleForKind(c.kind);
    // The expected colour is taken at x over the full toast width, frame included, and not over
    // the narrower area inside the frame.
    auto expect_column = [&](int x) {
      const Rgb want = GradientAt(FromBgr(style.start_bgr), FromBgr(style.end_bgr), x, kToastWidth);
      EXPECT_EQ(bg.pixelColor(x, 60), QColor(want.r, want.g, want.b)) << "kind " << c.kind << " x " << x;
    };
    // The frame is one pixel wide, so 1 and kToastWidth - 2 are the first and last gradient
    // columns; one step further out lies the grey.
    expect_column(1);
    expect_column(kToastWidth / 2);
    expect_column(kToastWidth - 2);
    for (const QPoint p : {QPoint(0, 0), QPoint(kToastWidth - 1, 60), QPoint(100, kToastHeight - 1)}) {
      EXPECT_EQ(bg.pixelColor(p), QColor(0x77, 0x77, 0x77)) << p.x() << "," << p.y();
    }
  }
  // Time was never advanced, so all four toasts are still open.
  EXPECT_EQ(ToastRegistry::Count(), 4u);
}

TEST_F(Toasts, LongMessageGrowsTheForm) {
  QString long_text;
  for (int i = 0; i < 12; ++i) long_text += QStringLiteral("服务启动失败，请检查配置文件与端口。");
  ToastForm* t = ToastForm::Show(long_text, 1);
  EXPECT_GT(t->height(), kToastHeight);
  // The form grows by exactly as much as the message area does; the width stays fixed and the text
  // wraps.
  EXPECT_EQ(t->height() - kToastHeight, t->messageRect().height() - kMessageHeight);
  EXPECT_EQ(t->messageRect().width(), kMessageWidth);
  // It still slides in to sit on the bottom of the work area.
  ASSERT_GT(FramesUntil([&] { return t->phase() == ToastForm::Phase::Pausing; }), 0);
  // bottom is the edge just past the last usable row, so y plus height equals it with no gap or
  // overlap.
  EXPECT_EQ(t->y() + t->height(), t->workArea().bottom);
}

TEST_F(Toasts, SlidesInPausesAndSlidesOut) {
  QPointer<ToastForm> t = ToastForm::Show(QStringLiteral("Redis 已启动"), 1);
  EXPECT_EQ(t->phase(), ToastForm::Phase::SlidingIn);
  EXPECT_EQ(PlaceOf(t), EntryPlace(ToastPosition::RightBottom, t->workArea(), t->width(), t->height()));
  EXPECT_TRUE(t->isVisible());
  EXPECT_FALSE(t->isActiveWindow());  // shown without taking the focus

  // Each frame moves it by one step of the slide, the first one frame after it shows.
  const Point entry = PlaceOf(t);
  // One millisecond short of a frame must move nothing; the next millisecond completes the frame
  // and gives the first step.
  ToastForm::AdvanceTime(kSlideIntervalMs - 1);
  EXPECT_EQ(PlaceOf(t), entry);
  ToastForm::AdvanceTime(1);
  // The test replays the slide with the pure step function beside the real toast, starting from
  // the same entry point, so each frame has an exact expected place.
  SlideState expected = SlideInStep(t->position(), t->workArea(), t->width(), t->height(), SlideState{entry, 0, false});
  EXPECT_EQ(PlaceOf(t), expected.at);
  // Each result is fed into the next step, then time moves one frame. The ASSERT stops at the
  // first mismatch, as later frames would only repeat it.
  while (!expected.done) {
    expected = SlideInStep(t->position(), t->workArea(), t->width(), t->height(), expected);
    ToastForm::AdvanceTime(kSlideIntervalMs);
    ASSERT_EQ(PlaceOf(t), expected.at);
  }
  // The frame that reports done also ends the slide, so the phase has changed without a further
  // advance.
  EXPECT_EQ(t->phase(), ToastForm::Phase::Pausing);
  EXPECT_EQ(PlaceOf(t), FinalOf(t));

  // The pause is tested on both sides of its limit: one millisecond before it the toast still
  // waits, and exactly at it the slide out begins.
  ToastForm::AdvanceTime(kPauseMs - 1);
  EXPECT_EQ(t->phase(), ToastForm::Phase::Pausing);  // still within its 3 seconds
  ToastForm::AdvanceTime(1);
  EXPECT_EQ(t->phase(), ToastForm::Phase::SlidingOut);
  EXPECT_EQ(PlaceOf(t), FinalOf(t));  // it leaves from there on the next frame
  ASSERT_GT(FramesUntil([&] { return Gone(t); }), 0);
  // The hidden form can still be read here, because it is deleted from the event loop, which Freed
  // runs next.
  EXPECT_TRUE(HasLeft(t->position(), t->workArea(), PlaceOf(t), t->width(), t->height()));  // closed once out of sight
  ASSERT_TRUE(Freed(t));
  EXPECT_EQ(ToastRegistry::Count(), 0u);
}

TEST_F(Toasts, ClickWhileSlidingInLeavesAtOnce) {
  QPointer<ToastForm> t = ToastForm::Show(QStringLiteral("点击关闭"), 1);
  // Four frames are enough to leave the entry place but not to arrive, so the click lands in the
  // middle of the slide in.
  ToastForm::AdvanceTime(4 * kSlideIntervalMs);
  ASSERT_EQ(t->phase(), ToastForm::Phase::SlidingIn);
  const int y_at_click = t->y();
  // Screen y grows downwards, so a smaller y means that the toast has risen.
  EXPECT_LT(y_at_click, EntryPlace(t->position(), t->workArea(), t->width(), t->height()).y);
  QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(150, 80));  // on the message text
  EXPECT_EQ(t->phase(), ToastForm::Phase::SlidingOut);
  ToastForm::AdvanceTime(kSlideIntervalMs);
  ASSERT_FALSE(Gone(t));
  EXPECT_GT(t->y(), y_at_click);  // going back down
  // Out long before a slide in and the pause would have ended.
  ASSERT_GT(FramesUntil([&] { return Gone(t); }, 20), 0);
  ASSERT_TRUE(Freed(t));
}

TEST_F(Toasts, ThreeInQuickSuccessionShareThePlaceAndLeaveOnTheirOwn) {
  std::vector<QPointer<ToastForm>> ts;
  // The toasts appear at 0, 100 and 200 ms on the manual clock, which stands at 300 ms after the
  // loop.
  for (int i = 0; i < 3; ++i) {
    ts.emplace_back(ToastForm::Show(QStringLiteral("消息 %1").arg(i + 1), 1));
    ToastForm::AdvanceTime(100);
  }
  EXPECT_EQ(ToastRegistry::Count(), 3u);
  ASSERT_GT(FramesUntil([&] {
              return std::all_of(ts.begin(), ts.end(),
                                 [](const auto& t) { return t->phase() == ToastForm::Phase::Pausing; });
            }),
            0);
  // Toasts are not stacked: all three end at the same spot and cover one another.
  for (const auto& t : ts) EXPECT_EQ(PlaceOf(t), PlaceOf(ts[0]));

  // The middle one is clicked away; the others keep their own schedule.
  QTest::mouseClick(ts[1], Qt::LeftButton, {}, QPoint(20, 20));  // on the picture
  ASSERT_GT(FramesUntil([&] { return Gone(ts[1]); }), 0);
  ASSERT_TRUE(Freed(ts[1]));
  // The clicked toast's whole slide out fits within the pause of the other two, so both must still
  // be waiting.
  EXPECT_EQ(ts[0]->phase(), ToastForm::Phase::Pausing);
  EXPECT_EQ(ts[2]->phase(), ToastForm::Phase::Pausing);
  ASSERT_GT(FramesUntil([&] { return Gone(ts[0]); }), 0);
  // Shown 200 ms later, it leaves exactly 200 ms later.
  ToastForm::AdvanceTime(199);
  EXPECT_FALSE(Gone(ts[2]));
  ToastForm::AdvanceTime(1);
  EXPECT_TRUE(Gone(ts[2]));
  ASSERT_TRUE(Freed(ts[0]));
  ASSERT_TRUE(Freed(ts[2]));
  EXPECT_EQ(ToastRegistry::Count(), 0u);
}

TEST_F(Toasts, FreeAllEndsTheOpenOnes) {
  QPointer<ToastForm> a = ToastForm::Show(QStringLiteral("a"), 0);
  QPointer<ToastForm> b = ToastForm::Show(QStringLiteral("b"), 2);
  // Unlike a toast that closes itself, these are deleted at once: the pointers are null below
  // without the event loop having run.
  ToastRegistry::FreeAll();
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(b.isNull());
}

// --- the window -------------------------------------------------------------

struct Recorded {
  std::vector<QString> boxes;
  std::vector<QString> toasts;
};

// The callbacks keep a reference to r, so it must outlive the window. The tests declare r before
// the window, which is therefore destroyed first.
PanelOptions Recording(Recorded& r, bool tray) {
  PanelOptions o;
  o.controller.own_folder_only = true;
  o.tray_available = tray;
  o.message_box = [&r](const QString& s) { r.boxes.push_back(s); };
  o.toast = [&r](const QString& s) { r.toasts.push_back(s); };
  return o;
}

TEST(PanelCreation, MissingFilesEndTheProgramAfterAMessage) {
  struct Case {
    const char* name;
    LayoutOptions layout;
    std::vector<QString> boxes;
  };
  // With both files absent only the my.ini message appears: that check comes first and creation
  // stops there.
  const std::vector<Case> cases{
      {"no_my_ini", {.mysql_ini = false}, {QStringLiteral("mysql配置文件不存在")}},
      {"no_redis", {.redis_program = false}, {QStringLiteral("redis启动文件不存在")}},
      {"neither", {.redis_program = false, .mysql_ini = false}, {QStringLiteral("mysql配置文件不存在")}},
  };
  for (const Case& c : cases) {
    Layout layout(c.layout);
    // The variable has the same name as the namespace. This compiles because a name before :: is
    // looked up among namespaces and types only.
    const auto os = os::MakeProcessControl();
    Recorded r;
    EXPECT_EQ(PanelWindow::Create(layout.paths(), *os, Recording(r, true)), nullptr) << c.name;
    EXPECT_EQ(r.boxes, c.boxes) << c.name;
  }
}

TEST(PanelCreation, RewritesMyIniAndGoesOnAfterARewriteError) {
  Layout layout;
  const auto os = os::MakeProcessControl();
  {
    // The inner scope destroys the first window before my.ini is replaced and a second window is
    // made.
    Recorded r;
    const auto w = PanelWindow::Create(layout.paths(), *os, Recording(r, true));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(r.boxes.empty());
    const std::string ini = testing::ReadFile(layout.paths().mysql_ini);
    // The leading and trailing CRLF make the search match a whole line, so a longer path or a
    // changed line ending would fail.
    EXPECT_NE(ini.find("\r\nbasedir=" + layout.paths().mysql_folder.string() + "/\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\r\ndatadir=" + layout.paths().mysql_folder.string() + "/data/\r\n"), std::string::npos);
  }
  // my.ini that cannot be read: the error is shown and the window is made all the same.
  fs::remove(layout.paths().mysql_ini);
  // A directory under the file's name makes reading fail for any user, whereas removed permissions
  // would not stop root.
  fs::create_directory(layout.paths().mysql_ini);
  Recorded r;
  const auto w = PanelWindow::Create(layout.paths(), *os, Recording(r, true));
  EXPECT_NE(w, nullptr);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_TRUE(r.boxes[0].startsWith(QStringLiteral("错误："))) << r.boxes[0].toStdString();
  EXPECT_TRUE(r.boxes[0].contains(QStringLiteral("Is a directory"))) << r.boxes[0].toStdString();
}

TEST(PanelWindowLook, CaptionSizeGroupsAndMenu) {
  Layout layout;
  const auto os = os::MakeProcessControl();
  Recorded r;
  const auto w = PanelWindow::Create(layout.paths(), *os, Recording(r, true));
  ASSERT_NE(w, nullptr);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("服务管理 (V1.1)"));
  EXPECT_EQ(w->size(), QSize(279, 241));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
  // One pixel of slack allows for rounding, since the window's sides, 279 and 241, are odd.
  EXPECT_LE(std::abs(w->geometry().center().x() - desk.center().x()), 1);
  EXPECT_LE(std::abs(w->geometry().center().y() - desk.center().y()), 1);

  // The lists are compared in order, so creating the widgets in another order can break these
  // checks even when the window looks right.
  QStringList groups;
  for (const auto* g : w->findChildren<QGroupBox*>()) groups << g->title();
  EXPECT_EQ(groups, (QStringList{"运行状态", "服务启停", "Redis", "MySQL"}));
  QStringList labels;
  for (const auto* l : w->findChildren<QLabel*>()) {
    // Labels without text are left out, so only the two captions are compared.
    if (!l->text().isEmpty()) labels << l->text();
  }
  EXPECT_EQ(labels, (QStringList{"Redis:", "MySQL:"}));
  // The buttons are found by object name. Renaming one makes findChild return null, and this line
  // would then crash instead of failing.
  for (const char* name : {"redisStart", "mysqlStart"}) {
    EXPECT_EQ(w->findChild<QPushButton*>(name)->text(), QStringLiteral("启动"));
  }
  for (const char* name : {"redisStop", "mysqlStop"}) {
    EXPECT_EQ(w->findChild<QPushButton*>(name)->text(), QStringLiteral("停止"));
  }
  EXPECT_FALSE(w->RedisShownRunning());
  EXPECT_FALSE(w->MysqlShownRunning());

  QStringList menu;
  for (const QAction* a : w->popupMenu()->actions()) menu << a->text();
  EXPECT_EQ(menu, (QStringList{"最小化", "退出"}));
  EXPECT_EQ(w->trayIcon()->contextMenu(), w->popupMenu());
  EXPECT_FALSE(w->trayIcon()->icon().isNull());

  // Right click on the window opens the same menu.
  QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(140, 200), w->mapToGlobal(QPoint(140, 200)));
  // sendEvent returns only after the handler has, so this relies on the menu opening without
  // blocking; a menu run with exec would hang the test here.
  QApplication::sendEvent(w.get(), &right_click);
  ASSERT_TRUE(WaitUntil([&] { return w->popupMenu()->isVisible(); }, 2000));
  w->popupMenu()->hide();
}

TEST(PanelWindowLook, CloseHidesMinimiseHidesTrayDoubleClickShows) {
  Layout layout;
  const auto os = os::MakeProcessControl();
  Recorded r;
  const auto w = PanelWindow::Create(layout.paths(), *os, Recording(r, true));
  ASSERT_NE(w, nullptr);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));

  // close() returns false because the window ignores the close event, and it hides itself instead.
  EXPECT_FALSE(w->close());  // refused
  EXPECT_FALSE(w->isVisible());
  // The signal is emitted by hand, so the test needs no tray host on the display.
  emit w->trayIcon()->activated(QSystemTrayIcon::Trigger);  // a single click does not show it
  EXPECT_FALSE(w->isVisible());
  emit w->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(w->isVisible());

  // Actions are picked by position: 0 minimises and 1 exits, the order checked in the test above.
  w->popupMenu()->actions().at(0)->trigger();  // "最小化"
  EXPECT_FALSE(w->isVisible());
  emit w->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(w->isVisible());

  // "退出" ends the event loop, which is the program's end.
  QTimer::singleShot(0, w.get(), [&] { w->popupMenu()->actions().at(1)->trigger(); });
  // A fallback: if the exit action did not end the loop, the test would fail with 99 after five
  // seconds instead of hanging.
  QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
  // The action is triggered from a zero timer because quitting has no effect before the loop runs.
  // A result of 0 also shows that the window's refusal to close does not block the exit.
  EXPECT_EQ(QApplication::exec(), 0);
}

TEST(PanelWindowLook, WithoutATrayCloseMinimises) {
  Layout layout;
  const auto os = os::MakeProcessControl();
  Recorded r;
  const auto w = PanelWindow::Create(layout.paths(), *os, Recording(r, false));
  ASSERT_NE(w, nullptr);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EXPECT_FALSE(w->close());
  // Without a tray icon a hidden window could not be called back. Qt still counts a minimised
  // window as visible, so both checks hold together.
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->isMinimized());
}

// Buttons against a real redis-server, the toast of a failed MySQL start on
// screen beside the window, and a screenshot of both kept as an artifact.
TEST(PanelWindowRun, ButtonsStartAndStopAndToastsShow) {
  // The MySQL program is left out so that its start fails and raises a toast.
  Layout layout(LayoutOptions{.mysql_program = false});
  const auto os = os::MakeProcessControl();
  PanelOptions o;
  o.controller.own_folder_only = true;
  o.tray_available = true;
  std::vector<QString> boxes;
  o.message_box = [&](const QString& s) { boxes.push_back(s); };
  const auto w = PanelWindow::Create(layout.paths(), *os, o);  // real toasts
  ASSERT_NE(w, nullptr);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));

  QTest::mouseClick(w->findChild<QPushButton*>("redisStart"), Qt::LeftButton);
  // The shown state is right as soon as the click returns, but the server needs a moment before it
  // answers, so the ping is repeated for up to five seconds.
  EXPECT_TRUE(w->RedisShownRunning());
  EXPECT_TRUE(testing::WaitFor([&] { return testing::RedisPing(layout.redis_port()) == "+PONG"; }, 5s));
  EXPECT_EQ(ToastRegistry::Count(), 0u);

  QTest::mouseClick(w->findChild<QPushButton*>("mysqlStart"), Qt::LeftButton);
  EXPECT_FALSE(w->MysqlShownRunning());
  ASSERT_EQ(ToastRegistry::Count(), 1u);
  ToastForm* toast = nullptr;
  // The toast is a separate top-level window and not a child of the panel, so findChild on the
  // panel would not reach it.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* t = qobject_cast<ToastForm*>(top); t != nullptr && t->isVisible()) toast = t;
  }
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->title(), QStringLiteral("系统提示信息"));
  EXPECT_EQ(toast->message(),
            QString::fromStdString("配置文件或程序不存在！[" + layout.paths().mysql_program.string() + "]"));
  // This toast runs on real time. Waiting for the pause means that it stands still at its final
  // place when the screen is captured.
  ASSERT_TRUE(WaitUntil([&] { return toast->phase() == ToastForm::Phase::Pausing; }, 3000));

  // Window 0 is the whole screen, so the toast's screen coordinates serve directly as pixel
  // positions in the picture.
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  fs::create_directories(SVCPANEL_ARTIFACT_DIR);
  const QString file = QStringLiteral(SVCPANEL_ARTIFACT_DIR "/svcpanel-window-and-toast.png");
  ASSERT_TRUE(shot.save(file)) << file.toStdString();
  // The toast's gradient as the screen shows it: white at the left, the
  // information colour at the right.
  const QImage img = shot.toImage();
  // One pixel in from each side skips the grey frame.
  EXPECT_EQ(img.pixelColor(toast->x() + 1, toast->y() + 120), QColor(255, 255, 255));
  EXPECT_EQ(img.pixelColor(toast->x() + kToastWidth - 2, toast->y() + 120).blue(), 241);

  QTest::mouseClick(w->findChild<QPushButton*>("redisStop"), Qt::LeftButton);
  EXPECT_FALSE(w->RedisShownRunning());
  // A single ping without waiting: the stop click must not return before the server is down.
  EXPECT_EQ(testing::RedisPing(layout.redis_port()), "");
  EXPECT_TRUE(boxes.empty());
  // This test has no fixture to clean up after it, so the open toast is freed here and cannot
  // reach later tests.
  ToastRegistry::FreeAll();
}

// --- the real program ------------------------------------------------------

// svcpanel windows on the display: lines of `xwininfo -root -tree` for a
// top-level window of class svcpanel with the window's size.
int SvcpanelWindows() {
  QProcess p;
  p.start(QStringLiteral(SVCPANEL_XWININFO), {QStringLiteral("-root"), QStringLiteral("-tree")});
  // -1 sets a failed or slow xwininfo apart from a display without panel windows, so a check for 0
  // cannot pass by accident.
  if (!p.waitForFinished(5000)) return -1;
  int n = 0;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    // Class and size must both match, so other windows of the program are not counted. The size
    // repeats the one checked in CaptionSizeGroupsAndMenu and must change with it.
    if (line.contains("(\"svcpanel\" \"svcpanel\")") && line.contains("279x241")) ++n;
  }
  return n;
}

TEST(SvcpanelProgram, SecondInstanceEndsAtOnceWithoutAWindow) {
  Layout layout;
  const fs::path program = layout.root() / "svcpanel";
  // The program works from the folder it lies in, so a copy inside the layout makes it use the
  // test's files.
  fs::copy_file(SVCPANEL_BINARY, program);
  const fs::path runtime = layout.root() / "runtime";
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  // All three launches share this private runtime folder, which keeps them apart from the user's
  // own session.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
  auto launch = [&](QProcess& p) {
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(program.string()), {});
    return p.waitForStarted(5000);
  };

  // The count covers the whole display, so it must start at 0 for the later comparisons with 1 to
  // mean anything.
  ASSERT_EQ(SvcpanelWindows(), 0);
  QProcess first;
  ASSERT_TRUE(launch(first));
  ASSERT_TRUE(WaitUntil([] { return SvcpanelWindows() == 1; }, 10000));
  // Started from its folder, it has pointed my.ini at that folder.
  EXPECT_NE(testing::ReadFile(layout.paths().mysql_ini).find("basedir=" + layout.paths().mysql_folder.string() + "/"),
            std::string::npos);

  QProcess second;
  ASSERT_TRUE(launch(second));
  // The second instance has to end by itself within five seconds; nothing here tells it to stop.
  ASSERT_TRUE(second.waitForFinished(5000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second.readAllStandardOutput(), QByteArray());
  EXPECT_EQ(SvcpanelWindows(), 1);
  // The first instance must survive the attempt, as one window alone does not tell which process
  // owns it.
  EXPECT_EQ(first.state(), QProcess::Running);

  // Once the first has ended, the lock is free again.
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(5000));
  ASSERT_TRUE(WaitUntil([] { return SvcpanelWindows() == 0; }, 5000));
  QProcess third;
  ASSERT_TRUE(launch(third));
  EXPECT_TRUE(WaitUntil([] { return SvcpanelWindows() == 1; }, 10000));
  EXPECT_EQ(third.state(), QProcess::Running);
  third.terminate();
  // Waiting lets the program end before the QProcess, which would otherwise kill it, and the
  // layout are destroyed.
  third.waitForFinished(5000);
}

}  // namespace
}  // namespace quvix::svcpanel

// Widgets need a QApplication, so one is made before the tests run and lives until they have all
// ended.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Tests close and hide windows freely; with Qt's default, losing the last one could end the
  // event loop and hide whether the exit action works.
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
