#pragma once
// What the program needs from the operating system; the POSIX implementation is in process_posix.cpp.
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace quvix::platform::os {

// The real path of the running executable (links resolved).
Result<std::filesystem::path> ExecutablePath();

// Writes a file readable by the current user only (mode 0600), replacing what was there.
Status WritePrivateFile(const std::filesystem::path& file, const std::string& content);

// Opens an address in the user's browser without waiting for it.
Status OpenInBrowser(const std::string& url);
// Opens a folder in the desktop's file manager.
Status OpenFolder(const std::filesystem::path& folder);

}  // namespace quvix::platform::os
