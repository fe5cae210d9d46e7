#pragma once
// What the program asks of its desktop side. The window and tray live in a module loaded only
// when a window opens (libquvix_desktop.so); without one the program runs headless.
#include <csignal>
#include <string>

namespace quvix::app {

struct DesktopOptions {
  std::string title;    // window title
  std::string tooltip;  // tray tooltip (the logo text)
  std::string url;      // the page, with its token
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual bool HasWindow() const = 0;
  // The dialogs the page asks for; without a window they answer as a failed dialog.
  virtual std::string SelectImageFolder() = 0;
  virtual std::string SelectTitleFile() = 0;
  // A later launch asked for the window: show it, restored if minimised. Any thread.
  virtual void Wake() = 0;
  // An error the program is about to end on, where the seller will see it. Main thread.
  virtual void ShowFatal(const std::string& message) = 0;
  // Blocks until the program should end (ExitApp, or SIGINT/SIGTERM); returns the exit status.
  virtual int Run(const sigset_t& stop_signals) = 0;
};

// The module's one entry point: the window's desktop, or null when no display answers.
using OpenWindowFn = Desktop* (*)(const DesktopOptions& options);
inline constexpr const char* kOpenWindowSymbol = "quvix_open_window";
inline constexpr const char* kDesktopModuleFile = "libquvix_desktop.so";

}  // namespace quvix::app
