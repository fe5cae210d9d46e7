#pragma once
// The page's own folder and file picker when there is no window for the native dialogs: the
// names of a folder's sub-folders and, for a sheet, its .xlsx files. Names only, never contents.
#include <string>
#include <vector>

#include "platform/result.h"

namespace quvix::tools {

struct FolderListing {
  std::string path;    // the folder listed, absolute
  std::string parent;  // empty at the root
  std::vector<std::string> folders;
  std::vector<std::string> sheets;  // .xlsx files, when asked for
};

// Lists `start` (a file's own folder when it names a file; the home folder when it is empty or
// gone). Hidden entries are left out.
Result<FolderListing> ListFolder(const std::string& start, bool with_sheets);

}  // namespace quvix::tools
