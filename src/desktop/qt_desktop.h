#pragma once
// The desktop shell on Qt: the window with the page, the tray, waking on a later launch, and the
// file dialogs that the page asks for.
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include <QApplication>
#include <QObject>
#include <QSystemTrayIcon>

#include "desktop/shell_window.h"
#include "main/desktop.h"

namespace quvix::desktop {

class QtDesktop : public app::Desktop {
 public:
  QtDesktop(app::DesktopOptions options, std::unique_ptr<QApplication> application);
  ~QtDesktop() override;

  bool HasWindow() const override { return true; }
  std::string SelectImageFolder() override;
  std::string SelectTitleFile() override;
  void Wake() override;
  void ShowFatal(const std::string& message) override;
  int Run(const sigset_t& stop_signals) override;

  // The shell's own operations, on the GUI thread.
  void ShowMainWindow();
  void OnSecondInstanceLaunch();
  void ExitApp();

  ShellWindow* window() const { return window_.get(); }
  QSystemTrayIcon* tray() const { return tray_.get(); }

 private:
  // Runs `fn` on the GUI thread and waits for its answer; `closed` once the shell is going down.
  std::string OnGuiThread(std::function<std::string()> fn, std::string closed);
  std::string ChooseImageFolder();
  std::string ChooseTitleFile();
  void SetUpTray();

  app::DesktopOptions options_;
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<ShellWindow> window_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QObject> gui_;  // target of calls handed to the GUI thread

  std::mutex gate_;
  bool closing_ = false;
};

}  // namespace quvix::desktop
