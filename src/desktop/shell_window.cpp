// The main window: the page in a web view.
#include "desktop/shell_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace quvix::desktop {

namespace {

constexpr QSize kPreferredSize(1500, 900);
// Room for the title bar and borders the window manager adds around the page.
constexpr QSize kFrameAllowance(16, 48);

}  // namespace

ShellWindow::ShellWindow(const QString& title, const QUrl& url) : view_(new QWebEngineView(this)) {
  setWindowTitle(title);
  setWindowIcon(QIcon(":/quvix/quvix.png"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  FitScreen();
  view_->load(url);
}

// A laptop screen smaller than the preferred size gets the window maximised on it, never a
// window reaching past the screen's edges or under the task bar.
void ShellWindow::FitScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return resize(kPreferredSize);
  const QRect area = screen->availableGeometry();
  const QSize room = area.size() - kFrameAllowance;
  resize(kPreferredSize.boundedTo(room));
  move(area.x() + std::max(0, (area.width() - width()) / 2),
       area.y() + std::max(0, (area.height() - height()) / 2 - 20));
  if (room.width() < kPreferredSize.width() || room.height() < kPreferredSize.height())
    setWindowState(Qt::WindowMaximized);
}

void ShellWindow::ShowAndRestore() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void ShellWindow::closeEvent(QCloseEvent* event) {
  // The program lives on in the tray; only "退出" ends it.
  hide();
  event->ignore();
}

}  // namespace quvix::desktop
