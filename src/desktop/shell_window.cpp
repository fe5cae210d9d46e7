// The main window: the page in a web view.
#include "desktop/shell_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace quvix::desktop {

ShellWindow::ShellWindow(const QString& title, const QUrl& url) : view_(new QWebEngineView(this)) {
  setWindowTitle(title);
  setWindowIcon(QIcon(":/quvix/quvix.png"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  resize(1500, 900);
  view_->load(url);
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
