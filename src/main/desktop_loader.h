#pragma once
// Choosing the desktop: the window module when the settings ask for a window and a display
// exists, otherwise headless; and the page's dialog methods on whichever was chosen.
#include <memory>
#include <string>

#include "command/app_settings.h"
#include "main/desktop.h"
#include "platform/http_server.h"

namespace quvix::app {

// Window title: logo text, version and show name separated by spaces.
std::string WindowTitle(const command::AppSettings& settings);

bool HasDisplay();
// Whether this launch would open a window: ui is Window and a display exists.
bool WantsWindow(command::UiMode ui);

std::unique_ptr<Desktop> MakeHeadlessDesktop();
// Loads the window module when WantsWindow(ui); a module that cannot load, or a display that
// does not answer, leaves the program headless with a warning.
std::unique_ptr<Desktop> MakeDesktop(command::UiMode ui, const DesktopOptions& options);

// SelectImageFolder and SelectTitleFile, answered by `desktop`, which must outlive the registry.
void RegisterDesktopMethods(Desktop& desktop, platform::MethodRegistry& registry);

}  // namespace quvix::app
