// Used while the program is built without the window (no Qt).
#include "main/desktop.h"

namespace quvix::app {

std::unique_ptr<Desktop> MakeDesktop(const DesktopOptions&) { return MakeHeadlessDesktop(); }

}  // namespace quvix::app
