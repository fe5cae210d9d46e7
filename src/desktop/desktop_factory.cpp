// The module's entry point: opens the application on the display, or answers null when none
// answers, so the program goes on headless.
#include <unistd.h>

#include <cstdlib>

#include <spdlog/spdlog.h>
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "desktop/qt_desktop.h"

extern "C" __attribute__((visibility("default"))) quvix::app::Desktop* quvix_open_window(
    const quvix::app::DesktopOptions& options) {
  // The web engine's sandbox refuses to run as root.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  // A display that does not answer falls through to offscreen, which we take as "no display".
  setenv("QT_QPA_PLATFORM", std::getenv("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen" : "xcb;offscreen", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

  static int argc = 1;
  static char name[] = "quvix_server";
  static char* argv[] = {name, nullptr};
  auto application = std::make_unique<QApplication>(argc, argv);
  if (QGuiApplication::platformName() == "offscreen") {
    spdlog::warn("无法连接显示器，以无窗口方式运行");
    return nullptr;
  }

  // Qt's own dialogs and menus speak the seller's language too.
  auto* translator = new QTranslator(application.get());
  if (translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  return new quvix::desktop::QtDesktop(options, std::move(application));
}
