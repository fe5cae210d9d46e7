// svcpanel: shows, starts and stops the local Redis and MySQL servers that
// live in the folder beside this program.
#include <QApplication>
#include <QFile>
#include <QIcon>

#include "os/process_control.h"
#include "panel_window.h"
#include "service_paths.h"
#include "toast.h"

namespace {

constexpr const char* kInstanceLockName = "{8d3f6b2e-4c71-4a9e-b5d0-2e7a91c4f3b8}-svcpanel";

}  // namespace

int main(int argc, char** argv) {
  using namespace quvix::svcpanel;

  // Before anything touches the display: a second instance ends silently.
  const auto lock = os::AcquireInstanceLock(kInstanceLockName);
  if (!lock) return 0;

  // Toasts slide by placing themselves at exact screen positions, which
  // Wayland does not let a client do; use X11 (XWayland) when it is there.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("svcpanel"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/svcpanel/app.png")));
  // The tray keeps the program alive; only "退出" ends it.
  QApplication::setQuitOnLastWindowClosed(false);

  const auto folder = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
  const auto processes = os::MakeProcessControl();
  const auto window = PanelWindow::Create(PathsFor(folder), *processes);
  if (!window) return 1;
  window->show();

  const int rc = QApplication::exec();
  ToastRegistry::FreeAll();
  return rc;
}
