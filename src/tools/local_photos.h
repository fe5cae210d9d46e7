#pragma once
// Deleting a seller's local photo after its album picture is gone. This is the one place that
// removes the seller's files, so it removes only a photo that passes the batch photo check (see
// tools/batch_photo.h), and afterwards only folders that became empty, never the batch folder.
#include <filesystem>
#include <string>
#include <vector>

namespace quvix::tools {

struct LocalDelete {
  std::filesystem::path file;
  bool file_deleted = false;
  std::string refused;  // why the file was left alone; empty when deleted
  std::vector<std::filesystem::path> removed_folders;
  std::vector<std::string> folder_errors;
};

// The photo at batch/model/relative (relative may hold sub-folders). After the file, its folder
// and the ones above it up to the model folder are removed while empty.
LocalDelete DeleteLocalPhoto(const std::filesystem::path& batch, const std::string& model, const std::string& relative);

}  // namespace quvix::tools
