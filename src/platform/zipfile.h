#pragma once
// Writing ZIP archives over libzip.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quvix::platform {

// libzip's text for an error code from zip_open.
std::string ZipErrorText(int code);

// Creates (or truncates) `path` holding one deflated entry `entry_name` with `content`.
Status WriteSingleEntryZip(const std::filesystem::path& path, std::string_view entry_name, std::string_view content);

}  // namespace quvix::platform
