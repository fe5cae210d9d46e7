#pragma once
// One log: a file per day under the log folder, every line echoed to standard output.
#include <filesystem>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace quvix::platform {

// Safe to call again (tests do); later calls replace the sinks.
void InitLog(const std::filesystem::path& folder);

// Writes out what the log holds; for the lines someone waits to read, like the start-up ones.
void FlushLog();

// Secrets never reach a log: first five + "***" + last five, or "***" for ten characters or fewer.
std::string MaskSecret(std::string_view secret);

}  // namespace quvix::platform
