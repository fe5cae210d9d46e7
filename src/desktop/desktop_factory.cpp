// The window when the settings ask for one and a display answers; otherwise headless.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <spdlog/spdlog.h>

#include "desktop/qt_desktop.h"
#include "main/desktop.h"

namespace quvix::app {

namespace {

int PortOf(const std::string& url) {
  // http://127.0.0.1:PORT/?token=…
  size_t colon = url.find(':', url.find("//") + 2);
  return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

std::unique_ptr<Desktop> MakeDesktop(const DesktopOptions& options) {
  if (options.ui != command::UiMode::Window) return MakeHeadlessDesktop();
  if (!HasDisplay()) {
    spdlog::warn("没有可用的显示器，以无窗口方式运行");
    return MakeHeadlessDesktop();
  }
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
    application.reset();
    return MakeHeadlessDesktop();
  }

  // Qt's own dialogs and menus speak the seller's language too.
  auto* translator = new QTranslator(application.get());
  if (translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);

  auto instance = std::make_unique<desktop::SingleInstance>(desktop::InstanceName(PortOf(options.url)));
  if (instance->HandOver()) {
    std::cout << "程序已在运行，已唤醒已打开的窗口" << std::endl;
    spdlog::info("程序已在运行，已唤醒已打开的窗口");
    instance.reset();
    application.reset();
    // Threads of the start-up already run; end without tearing down what they use.
    std::cout.flush();
    spdlog::default_logger()->flush();
    std::_Exit(0);
  }
  return std::make_unique<desktop::QtDesktop>(options, std::move(application), std::move(instance));
}

}  // namespace quvix::app
