// Loads the window module only when a window is to open, so a headless run maps no Qt library.
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "main/desktop_loader.h"
#include "platform/os/module.h"

namespace quvix::app {

namespace {

// Returns null when the module does not load, lacks the entry point, or finds no display
// answering, so the caller needs a single null check.
std::unique_ptr<Desktop> OpenWindow(const DesktopOptions& options) {
  auto module = platform::os::SharedModule::Load(platform::os::ModuleCandidates(kDesktopModuleFile));
  if (!module) {
    spdlog::warn("{}，以无窗口方式运行", module.error());
    return nullptr;
  }
  auto open = reinterpret_cast<OpenWindowFn>(module->Symbol(kOpenWindowSymbol));
  if (!open) {
    spdlog::warn("窗口模块 {} 不完整，以无窗口方式运行", module->path().string());
    return nullptr;
  }
  // The module hands back a raw pointer that is owned from here on and deleted through Desktop's
  // virtual destructor.
  return std::unique_ptr<Desktop>(open(options));
}

}  // namespace

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display, so DISPLAY="" alone gives false.
  return (x11 && *x11) || (wayland && *wayland);
}

bool WantsWindow(command::UiMode ui) { return ui == command::UiMode::Window && HasDisplay(); }

std::unique_ptr<Desktop> MakeDesktop(command::UiMode ui, const DesktopOptions& options) {
  if (ui != command::UiMode::Window) return MakeHeadlessDesktop();
  // Tested before OpenWindow, so a launch without a display never loads the module.
  if (!HasDisplay()) {
    spdlog::warn("没有可用的显示器，以无窗口方式运行");
    return MakeHeadlessDesktop();
  }
  std::unique_ptr<Desktop> window = OpenWindow(options);
  return window ? std::move(window) : MakeHeadlessDesktop();
}

}  // namespace quvix::app
