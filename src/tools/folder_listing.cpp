// Folder names and sheet names for the browser-mode picker.
#include "tools/folder_listing.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace quvix::tools {

namespace {

namespace fs = std::filesystem;

// A folder of thousands of entries still answers quickly; the seller types a path beyond that.
constexpr size_t kMostEntries = 2000;

fs::path HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/");
}

// The folder to list: the start itself, a file's folder, or home when neither exists.
fs::path FolderOf(const std::string& start) {
  std::error_code ec;
  if (start.empty()) return HomeFolder();
  fs::path path = fs::absolute(fs::path(start), ec);
  if (ec) return HomeFolder();
  if (fs::is_directory(path, ec)) return fs::weakly_canonical(path, ec);
  if (fs::is_directory(path.parent_path(), ec)) return fs::weakly_canonical(path.parent_path(), ec);
  return HomeFolder();
}

bool IsSheet(const fs::path& name) {
  std::string ext = name.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".xlsx";
}

}  // namespace

Result<FolderListing> ListFolder(const std::string& start, bool with_sheets) {
  const fs::path folder = FolderOf(start);
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return Fail("无法打开文件夹: " + folder.string() + " (" + ec.message() + ")");
  FolderListing listing{folder.string(),
                        folder.has_parent_path() && folder != folder.root_path() ? folder.parent_path().string() : "",
                        {},
                        {}};
  for (; it != fs::directory_iterator() && listing.folders.size() + listing.sheets.size() < kMostEntries;
       it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::error_code kind;
    if (it->is_directory(kind)) listing.folders.push_back(name);
    else if (with_sheets && it->is_regular_file(kind) && IsSheet(it->path())) listing.sheets.push_back(name);
  }
  std::sort(listing.folders.begin(), listing.folders.end());
  std::sort(listing.sheets.begin(), listing.sheets.end());
  return listing;
}

}  // namespace quvix::tools
