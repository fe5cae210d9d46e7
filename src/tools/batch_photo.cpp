// The batch photo's path and its check.
#include "tools/batch_photo.h"

#include "platform/image.h"

namespace quvix::tools {

namespace fs = std::filesystem;

bool PathBelow(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_relative(root);
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

namespace {

fs::path FolderOf(const std::string& batch_folder) {
  fs::path folder = fs::path(batch_folder).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();  // stored with a closing "/"
  return folder;
}

}  // namespace

fs::path BatchPhotoPath(const std::string& batch_folder, const std::string& model, const std::string& relative) {
  return (FolderOf(batch_folder) / model / relative).lexically_normal();
}

fs::path BatchPhotoPath(const models::ImageTask& photo) {
  return BatchPhotoPath(photo.parent_path, photo.xinghaostr, photo.localpath);
}

bool SameBatchPhotoFile(const models::ImageTask& a, const models::ImageTask& b) {
  const fs::path first = BatchPhotoPath(a), second = BatchPhotoPath(b);
  std::error_code ec;
  const bool same = fs::equivalent(first, second, ec);
  return ec ? first == second : same;
}

Result<fs::path> CheckedBatchPhoto(const std::string& batch_folder, const std::string& model,
                                   const std::string& relative) {
  const fs::path folder = FolderOf(batch_folder);
  const fs::path model_folder = (folder / model).lexically_normal();
  const fs::path file = BatchPhotoPath(batch_folder, model, relative);
  // A name that climbs out is refused before the disk is asked anything.
  if (model.empty() || relative.empty() || !PathBelow(model_folder, folder) || !PathBelow(file, model_folder))
    return Fail("文件不在所选图片文件夹内");
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(file, ec);
  if (ec || !fs::exists(own)) return Fail(ErrorKind::NotFound, "文件不存在");
  if (fs::is_symlink(own)) return Fail("文件是符号链接");
  // A linked folder on the way may lead out of the batch: the real places decide.
  std::error_code folder_ec;
  const fs::path real = fs::canonical(file, ec), real_folder = fs::canonical(folder, folder_ec);
  if (ec || folder_ec || !PathBelow(real, real_folder)) return Fail("文件不在所选图片文件夹内");
  if (!fs::is_regular_file(own)) return Fail("不是普通文件");
  if (!platform::HasPhotoSignature(real)) return Fail("文件不是 JPEG 或 PNG 图片");
  return file;
}

Result<fs::path> CheckedBatchPhoto(const models::ImageTask& photo) {
  return CheckedBatchPhoto(photo.parent_path, photo.xinghaostr, photo.localpath);
}

}  // namespace quvix::tools
