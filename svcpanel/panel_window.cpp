// The service control window: the two servers' states, start and stop buttons, a popup menu
// and a tray icon.
#include "panel_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <system_error>

#include "toast.h"

namespace quvix::svcpanel {

namespace fs = std::filesystem;

namespace {

// Create checks the required files, then builds a fixed-size window whose buttons call a
// ServiceController. Each button handler runs its action to the end on the GUI thread, and Apply
// then sets that server's pair of pictures and passes on any message. The pictures are set from a
// search at construction and afterwards change only through these handlers, so a server started or
// stopped elsewhere is not noticed by itself. Closing the window only puts it out of sight; the
// menu's exit entry ends the event loop.
QLabel* Picture(QWidget* parent, const char* resource, const QRect& at) {
  auto* label = new QLabel(parent);
  label->setPixmap(QPixmap(QString::fromUtf8(resource)));
  label->setGeometry(at);
  return label;
}

// The object name tells apart buttons that share a caption, such as the two start buttons.
QPushButton* Button(QWidget* parent, const char* text, const char* name, const QRect& at) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setGeometry(at);
  return b;
}

// exec() blocks until the box is dismissed, so Create goes on or returns only after the user has
// seen the text.
void DefaultMessageBox(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
  box.exec();
}

}  // namespace

std::unique_ptr<PanelWindow> PanelWindow::Create(const ServicePaths& paths, os::ProcessControl& os,
                                                 PanelOptions options) {
  // Filled in here rather than in the constructor, because the checks below need it before a
  // window exists.
  if (!options.message_box) options.message_box = DefaultMessageBox;
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as missing instead of throwing.
  if (!fs::exists(paths.mysql_ini, ec)) {
    options.message_box(QStringLiteral("mysql配置文件不存在"));
    return nullptr;
  }
  // Done before the window exists, so MySQL cannot be started from it with the old folders. A
  // failure is shown but does not stop creation.
  if (auto error = RewriteMyIniFile(paths.mysql_ini, paths.mysql_folder)) {
    options.message_box(QStringLiteral("错误：") + QString::fromStdString(*error));
  }
  if (!fs::exists(paths.redis_program, ec)) {
    options.message_box(QStringLiteral("redis启动文件不存在"));
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot call it.
  return std::unique_ptr<PanelWindow>(new PanelWindow(paths, os, std::move(options)));
}

PanelWindow::PanelWindow(const ServicePaths& paths, os::ProcessControl& os, PanelOptions options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      options_(std::move(options)),
      controller_(paths, os, [this] {
        // Reads the member, as the parameter has been moved from by now. This relies on options_
        // being declared before controller_ in the class.
        ControllerOptions c = options_.controller;
        // Keep painting (and toasts sliding) while a server starts or stops;
        // the user's clicks wait.
        c.pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
        return c;
      }()) {
  if (!options_.toast) {
    options_.toast = [](const QString& text) { ToastForm::Show(text, static_cast<int>(ToastKind::Information)); };
  }
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  setWindowIcon(QIcon(QStringLiteral(":/svcpanel/app.png")));
  setFixedSize(kWindowWidth, kWindowHeight);

  auto* status = new QGroupBox(QStringLiteral("运行状态"), this);
  status->setGeometry(8, 4, 263, 88);
  auto* redis_label = new QLabel(QStringLiteral("Redis:"), status);
  redis_label->setGeometry(24, 26, 56, 20);
  auto* mysql_label = new QLabel(QStringLiteral("MySQL:"), status);
  mysql_label->setGeometry(24, 56, 56, 20);
  // Two pictures in one place per server; exactly one is visible.
  redis_running_ = Picture(status, ":/svcpanel/running.png", QRect(84, 28, 16, 16));
  redis_stopped_ = Picture(status, ":/svcpanel/stopped.png", QRect(84, 28, 16, 16));
  mysql_running_ = Picture(status, ":/svcpanel/running.png", QRect(84, 58, 16, 16));
  mysql_stopped_ = Picture(status, ":/svcpanel/stopped.png", QRect(84, 58, 16, 16));
  // Both servers start out shown as stopped until the searches below have run.
  redis_running_->hide();
  mysql_running_->hide();
  Picture(status, ":/svcpanel/logo.png", QRect(190, 26, 48, 48));

  auto* control = new QGroupBox(QStringLiteral("服务启停"), this);
  control->setGeometry(8, 96, 263, 139);
  auto* redis_box = new QGroupBox(QStringLiteral("Redis"), control);
  redis_box->setGeometry(10, 22, 116, 106);
  auto* mysql_box = new QGroupBox(QStringLiteral("MySQL"), control);
  mysql_box->setGeometry(137, 22, 116, 106);
  connect(Button(redis_box, "启动", "redisStart", QRect(16, 26, 84, 28)), &QPushButton::clicked, this,
          &PanelWindow::StartRedis);
  connect(Button(redis_box, "停止", "redisStop", QRect(16, 64, 84, 28)), &QPushButton::clicked, this,
          &PanelWindow::StopRedis);
  connect(Button(mysql_box, "启动", "mysqlStart", QRect(16, 26, 84, 28)), &QPushButton::clicked, this,
          &PanelWindow::StartMysql);
  connect(Button(mysql_box, "停止", "mysqlStop", QRect(16, 64, 84, 28)), &QPushButton::clicked, this,
          &PanelWindow::StopMysql);

  // One menu serves both the tray icon and a right-click in the window.
  menu_ = new QMenu(this);
  connect(menu_->addAction(QStringLiteral("最小化")), &QAction::triggered, this, &PanelWindow::HideToTray);
  // exit(), not quit(): quit() first asks every window to close, and this one refuses.
  connect(menu_->addAction(QStringLiteral("退出")), &QAction::triggered, qApp, [] { QCoreApplication::exit(0); });

  tray_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/svcpanel/app.png")), this);
  tray_->setToolTip(QString::fromUtf8(kWindowTitle));
  tray_->setContextMenu(menu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Other kinds of activation, such as a single click, are ignored here.
    if (reason == QSystemTrayIcon::DoubleClick) ShowFromTray();
  });
  tray_->show();

  // Redis only ever turns on here; MySQL follows what is found either way.
  if (controller_.RedisRunning()) {
    redis_stopped_->hide();
    redis_running_->show();
  }
  // Kept in a variable so both pictures follow one answer; each call searches the process table
  // again.
  const bool mysql = controller_.MysqlRunning();
  mysql_running_->setVisible(mysql);
  mysql_stopped_->setVisible(!mysql);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desk = screen->availableGeometry();
    // The desk's left and top are added because the usable area need not begin at 0,0. A 1920 by
    // 1040 area at the origin puts the window at 820, 399.
    move(desk.left() + (desk.width() - kWindowWidth) / 2, desk.top() + (desk.height() - kWindowHeight) / 2);
  }
}

// isHidden() looks at the picture's own flag. isVisible() would be false for both pictures while
// the window itself is hidden in the tray.
bool PanelWindow::RedisShownRunning() const { return !redis_running_->isHidden(); }
bool PanelWindow::MysqlShownRunning() const { return !mysql_running_->isHidden(); }

// Sets both pictures from one value so they stay opposite, and does so before the toast appears.
void PanelWindow::Apply(const ActionResult& result, QLabel* running, QLabel* stopped) {
  running->setVisible(result.running);
  stopped->setVisible(!result.running);
  if (!result.toast.empty()) options_.toast(QString::fromStdString(result.toast));
}

// These handlers return only when the controller has finished, which may take seconds; the pump
// set in the constructor keeps the window painting meanwhile.
void PanelWindow::StartRedis() { Apply(controller_.StartRedis(), redis_running_, redis_stopped_); }
void PanelWindow::StopRedis() { Apply(controller_.StopRedis(), redis_running_, redis_stopped_); }
void PanelWindow::StartMysql() { Apply(controller_.StartMysql(), mysql_running_, mysql_stopped_); }
void PanelWindow::StopMysql() { Apply(controller_.StopMysql(), mysql_running_, mysql_stopped_); }

bool PanelWindow::TrayAvailable() const {
  // A preset answer wins. Otherwise the desktop is asked on each call, since a tray can appear or
  // vanish while the program runs.
  return options_.tray_available.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void PanelWindow::HideToTray() {
  // Without a tray there would be no way back to a hidden window: minimise instead.
  if (TrayAvailable()) {
    hide();
  } else {
    showMinimized();
  }
}

void PanelWindow::ShowFromTray() {
  // Brings the window back from both the hidden and the minimised state, undoing either branch of
  // HideToTray.
  showNormal();
  raise();
  activateWindow();
}

void PanelWindow::closeEvent(QCloseEvent* event) {
  // Without this the base behaviour would accept the close.
  event->ignore();
  HideToTray();
}

// popup() returns at once, unlike exec(), so no nested event loop runs here.
void PanelWindow::contextMenuEvent(QContextMenuEvent* event) { menu_->popup(event->globalPos()); }

}  // namespace quvix::svcpanel
