// Deleting a seller's local photo after its album picture is gone.
#include "tools/local_photos.h"

namespace quvix::tools {

namespace fs = std::filesystem;

namespace {

// Strictly below root, compared component by component.
bool Below(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_relative(root);
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

struct Batch {
  fs::path folder, real, model_folder;
};

void RemoveEmptiedFolders(const Batch& batch, fs::path folder, LocalDelete& out) {
  for (; folder == batch.model_folder || Below(folder, batch.model_folder); folder = folder.parent_path()) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec) return;
    // A linked folder higher up may lead out of the batch.
    const fs::path real = fs::canonical(folder, ec);
    if (ec || !Below(real, batch.real) || !fs::is_empty(folder, ec) || ec) return;
    // remove() takes only an empty folder: never a recursive delete.
    if (!fs::remove(folder, ec) || ec) {
      out.folder_errors.push_back(folder.string() + ": " + (ec ? ec.message() : "未删除"));
      return;
    }
    out.removed_folders.push_back(folder);
  }
}

}  // namespace

LocalDelete DeleteLocalPhoto(const fs::path& batch_text, const std::string& model, const std::string& relative) {
  Batch batch{batch_text.lexically_normal(), {}, {}};
  if (batch.folder.filename().empty()) batch.folder = batch.folder.parent_path();  // stored with a trailing "/"
  batch.model_folder = (batch.folder / model).lexically_normal();
  LocalDelete out;
  out.file = (batch.model_folder / relative).lexically_normal();
  std::error_code ec;
  batch.real = fs::canonical(batch.folder, ec);
  if (ec || model.empty() || relative.empty() || !Below(batch.model_folder, batch.folder) ||
      !Below(out.file, batch.model_folder)) {
    out.refused = "路径不在批次文件夹内";
    return out;
  }
  const fs::file_status status = fs::symlink_status(out.file, ec);
  if (ec || !fs::is_regular_file(status)) {
    out.refused = fs::exists(status) ? "不是普通文件" : "文件不存在";
    if (!fs::exists(status)) RemoveEmptiedFolders(batch, out.file.parent_path(), out);
    return out;
  }
  // A folder on the way may be a link: the file's real place must still lie in the batch.
  const fs::path real_file = fs::canonical(out.file, ec);
  if (ec || !Below(real_file, batch.real)) {
    out.refused = "文件实际位置不在批次文件夹内";
    return out;
  }
  if (!fs::remove(out.file, ec) || ec) {
    out.refused = ec ? ec.message() : "未删除";
    return out;
  }
  out.file_deleted = true;
  RemoveEmptiedFolders(batch, out.file.parent_path(), out);
  return out;
}

}  // namespace quvix::tools
