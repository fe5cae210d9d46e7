#pragma once
// Photo files of a batch and the listing archive: which files of a folder are photos and in what
// order, a photo's size, and the ZIP the ERP takes a listing in.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace quvix::tools {

// The archive entry the ERP expects for a shop type.
std::string ZipEntryName(int shop_type);
// Writes "<uuid>.zip" in the working folder with one deflated entry; returns the file name.
Result<std::string> CreateZipFile(std::string_view listing_json, int shop_type);
Result<std::string> CreateZipFileV2(std::string_view listing_json);

// "width|height", or "" when the picture cannot be read.
std::string GetImageSize(const std::filesystem::path& path);
// The same from the file's first bytes; the file is read again only when they do not hold it.
std::string GetImageSize(std::string_view head, const std::filesystem::path& path);

bool isImage(std::string_view name);
// The last run of digits; 0 when there is none or it does not fit.
int64_t extractLastNumber(std::string_view text);
// Photos under the folder and its sub-folders whose file names contain the folder's own name,
// ordered by the last number of their file names. Each is its path relative to the folder, so a
// photo in a sub-folder can be found again. Symbolic links are skipped, files and folders alike.
Result<std::vector<std::string>> GetOneFolderImages(const std::filesystem::path& folder);

}  // namespace quvix::tools
