#pragma once
// The desktop side of the program: a window and tray when there is a display and the settings
// ask for one, otherwise nothing but a wait for a stop signal.
#include <csignal>
#include <memory>
#include <string>

#include "command/app_settings.h"
#include "platform/http_server.h"

namespace quvix::app {

struct DesktopOptions {
  command::UiMode ui = command::UiMode::Window;
  std::string title;    // window title
  std::string tooltip;  // tray tooltip (the logo text)
  std::string url;      // the page, with its token
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // SelectImageFolder and SelectTitleFile; without a window they answer as a failed dialog.
  virtual void RegisterMethods(platform::MethodRegistry& registry) = 0;
  // Blocks until the program should end (ExitApp, or SIGINT/SIGTERM); returns the exit status.
  virtual int Run(const sigset_t& stop_signals) = 0;
};

// Window title: logo text, version and show name separated by spaces.
std::string WindowTitle(const command::AppSettings& settings);

std::unique_ptr<Desktop> MakeHeadlessDesktop();
// The window and tray when options.ui is Window and a display exists; otherwise headless.
std::unique_ptr<Desktop> MakeDesktop(const DesktopOptions& options);

}  // namespace quvix::app
