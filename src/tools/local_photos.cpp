// Deleting a seller's local photo after its album picture is gone.
#include "tools/local_photos.h"

#include "tools/batch_photo.h"

namespace quvix::tools {

namespace fs = std::filesystem;

namespace {

struct Batch {
  fs::path folder, real, model_folder;
};

void RemoveEmptiedFolders(const Batch& batch, fs::path folder, LocalDelete& out) {
  for (; folder == batch.model_folder || PathBelow(folder, batch.model_folder); folder = folder.parent_path()) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec) return;
    // A linked folder higher up may lead out of the batch.
    const fs::path real = fs::canonical(folder, ec);
    if (ec || !PathBelow(real, batch.real) || !fs::is_empty(folder, ec) || ec) return;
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
  std::error_code ec;
  batch.real = fs::canonical(batch.folder, ec);
  LocalDelete out;
  out.file = BatchPhotoPath(batch_text.string(), model, relative);
  auto checked = CheckedBatchPhoto(batch_text.string(), model, relative);
  if (!checked) {
    out.refused = checked.error();
    // A photo already gone may still leave its folders behind.
    if (checked.kind() == ErrorKind::NotFound && !ec) RemoveEmptiedFolders(batch, out.file.parent_path(), out);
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
