#pragma once
// Where a batch photo lives on disk, and the one check every reader of it passes first: a regular
// file (not a link), inside the batch folder by its real path, and a JPEG or PNG by its first bytes.
// The upload sends nothing else to a host and the clean-up deletes nothing else.
#include <filesystem>
#include <string>

#include "models/local_upload.h"
#include "platform/result.h"

namespace quvix::tools {

// Strictly below root, compared component by component.
bool PathBelow(const std::filesystem::path& path, const std::filesystem::path& root);

// The path as the row names it: batch folder / model / file, lexically normal; not checked.
std::filesystem::path BatchPhotoPath(const std::string& batch_folder, const std::string& model,
                                     const std::string& relative);
std::filesystem::path BatchPhotoPath(const models::ImageTask& photo);

// Whether two rows name one file on disk, however their batch folders are spelled (a closing "/",
// a link to the folder); lexically when either cannot be found.
bool SameBatchPhotoFile(const models::ImageTask& a, const models::ImageTask& b);

// The photo's path when it passes; otherwise why not ("文件不存在" is NotFound, the rest Refused).
Result<std::filesystem::path> CheckedBatchPhoto(const std::string& batch_folder, const std::string& model,
                                                const std::string& relative);

// A photo that passed, with its bytes as the check read them: what the upload sends, so the file
// is not opened again after its check.
struct CheckedPhoto {
  std::filesystem::path path;
  std::string bytes;
};
// An upload holds its photo in memory; a larger file is refused before it is read.
inline constexpr size_t kMaxPhotoBytes = 50u << 20;
Result<CheckedPhoto> CheckedBatchPhoto(const models::ImageTask& photo);

}  // namespace quvix::tools
