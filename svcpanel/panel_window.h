// The service control window: the two servers' states, start and stop
// buttons, a popup menu and a tray icon.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "os/process_control.h"
#include "service_controller.h"
#include "service_paths.h"

namespace quvix::svcpanel {

inline constexpr const char* kWindowTitle = "服务管理 (V1.1)";
inline constexpr int kWindowWidth = 279;
inline constexpr int kWindowHeight = 241;

struct PanelOptions {
  ControllerOptions controller;
  // Unset: ask the desktop when it matters.
  std::optional<bool> tray_available;
  // Unset: a message box, and an information toast.
  std::function<void(const QString&)> message_box;
  std::function<void(const QString&)> toast;
};

class PanelWindow : public QWidget {
  Q_OBJECT

 public:
  // Runs the checks of window creation. Null when the program should end
  // (a required file is missing; the message box has been shown).
  static std::unique_ptr<PanelWindow> Create(const ServicePaths& paths, os::ProcessControl& os,
                                             PanelOptions options = {});

  bool RedisShownRunning() const;
  bool MysqlShownRunning() const;
  QMenu* popupMenu() const { return menu_; }
  QSystemTrayIcon* trayIcon() const { return tray_; }

  void StartRedis();
  void StopRedis();
  void StartMysql();
  void StopMysql();
  // "最小化", and the close button: out of sight, still running.
  void HideToTray();
  void ShowFromTray();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  PanelWindow(const ServicePaths& paths, os::ProcessControl& os, PanelOptions options);
  void Apply(const ActionResult& result, QLabel* running, QLabel* stopped);
  bool TrayAvailable() const;

  PanelOptions options_;
  ServiceController controller_;
  QLabel* redis_running_ = nullptr;
  QLabel* redis_stopped_ = nullptr;
  QLabel* mysql_running_ = nullptr;
  QLabel* mysql_stopped_ = nullptr;
  QMenu* menu_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace quvix::svcpanel
