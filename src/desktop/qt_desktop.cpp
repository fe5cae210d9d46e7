// The desktop shell on Qt: the window with the page, the tray, waking on a later launch, and the
// file dialogs that the page asks for.
#include "desktop/qt_desktop.h"

#include <pthread.h>

#include <thread>

#include <spdlog/spdlog.h>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>

namespace quvix::desktop {

QtDesktop::QtDesktop(app::DesktopOptions options, std::unique_ptr<QApplication> application)
    : options_(std::move(options)), application_(std::move(application)), gui_(std::make_unique<QObject>()) {
  // Hiding the window or closing a dialog must never end the program.
  application_->setQuitOnLastWindowClosed(false);
}

QtDesktop::~QtDesktop() {
  // Web view and tray go before the application object they belong to.
  tray_.reset();
  window_.reset();
  gui_.reset();
  application_.reset();
}

std::string QtDesktop::SelectImageFolder() {
  return OnGuiThread([this] { return ChooseImageFolder(); }, "选择文件夹出错");
}

std::string QtDesktop::SelectTitleFile() {
  return OnGuiThread([this] { return ChooseTitleFile(); }, "");
}

void QtDesktop::Wake() {
  QMetaObject::invokeMethod(
      gui_.get(), [this] { OnSecondInstanceLaunch(); }, Qt::QueuedConnection);
}

void QtDesktop::ShowFatal(const std::string& message) {
  QMessageBox::critical(nullptr, QString::fromStdString(options_.title), QString::fromStdString(message));
}

std::string QtDesktop::OnGuiThread(std::function<std::string()> fn, std::string closed) {
  auto answer = std::make_shared<std::promise<std::string>>();
  std::future<std::string> result = answer->get_future();
  {
    std::lock_guard lock(gate_);
    if (closing_) return closed;
    QMetaObject::invokeMethod(
        gui_.get(), [answer, fn = std::move(fn)] { answer->set_value(fn()); }, Qt::QueuedConnection);
  }
  try {
    return result.get();
  } catch (const std::future_error&) {
    return closed;  // the call was dropped unrun because the shell went down
  }
}

std::string QtDesktop::ChooseImageFolder() {
  QString folder = QFileDialog::getExistingDirectory(window_.get(), "选择图片文件夹", QString());
  return folder.toStdString();
}

std::string QtDesktop::ChooseTitleFile() {
  spdlog::info("打开文件对话框...");
  QString file = QFileDialog::getOpenFileName(window_.get(), "选择Excel文件", QString(),
                                              "Excel Files (*.xlsx, *.xls) (*.xlsx *.xls)", nullptr,
                                              QFileDialog::HideNameFilterDetails);
  if (!file.isEmpty()) spdlog::info("选中的文件: {}", file.toStdString());
  return file.toStdString();
}

void QtDesktop::SetUpTray() {
  tray_ = std::make_unique<QSystemTrayIcon>(QIcon(":/quvix/quvix.png"));
  tray_->setToolTip(QString::fromStdString(options_.tooltip));
  auto* menu = new QMenu(window_.get());
  menu->setToolTipsVisible(true);
  QAction* show = menu->addAction("显示");
  show->setToolTip("显示");
  QAction* quit = menu->addAction("退出");
  quit->setToolTip("退出");
  QObject::connect(show, &QAction::triggered, gui_.get(), [this] { ShowMainWindow(); });
  QObject::connect(quit, &QAction::triggered, gui_.get(), [this] { ExitApp(); });
  tray_->setContextMenu(menu);
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, gui_.get(), [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) ShowMainWindow();  // left click; a double click does nothing
  });
  tray_->show();
  if (!QSystemTrayIcon::isSystemTrayAvailable()) spdlog::warn("系统托盘不可用，托盘图标将在托盘出现后显示");
}

void QtDesktop::ShowMainWindow() {
  if (window_) window_->ShowAndRestore();
}

void QtDesktop::OnSecondInstanceLaunch() {
  spdlog::info("程序已在运行，显示主窗口");
  ShowMainWindow();
}

void QtDesktop::ExitApp() {
  if (tray_) {
    tray_->hide();
    tray_.reset();
  }
  QCoreApplication::exit(0);
}

int QtDesktop::Run(const sigset_t& stop_signals) {
  window_ =
      std::make_unique<ShellWindow>(QString::fromStdString(options_.title), QUrl(QString::fromStdString(options_.url)));
  SetUpTray();
  window_->showNormal();

  // Stop signals are blocked everywhere; this thread takes them and asks the loop to end.
  std::atomic<bool> done{false};
  std::thread watcher([this, &done, stop_signals] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    if (done) return;
    spdlog::info("收到信号 {}，正在退出", signal_number);
    QMetaObject::invokeMethod(
        gui_.get(), [this] { ExitApp(); }, Qt::QueuedConnection);
  });

  const int status = application_->exec();

  done = true;
  pthread_kill(watcher.native_handle(), SIGTERM);  // wakes sigwait if no signal came
  watcher.join();
  {
    std::lock_guard lock(gate_);
    closing_ = true;
  }
  // Dialog calls still queued are dropped, which answers their waiting callers.
  QCoreApplication::removePostedEvents(gui_.get());
  tray_.reset();
  window_.reset();
  return status;
}

}  // namespace quvix::desktop
