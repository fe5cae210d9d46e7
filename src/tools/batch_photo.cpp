// The batch photo's path and its check.
#include "tools/batch_photo.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/image.h"

namespace quvix::tools {

namespace fs = std::filesystem;

constexpr size_t kSignatureBytes = 8;  // the longest signature, PNG's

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

fs::path PhotoPathIn(const fs::path& folder, const std::string& model, const std::string& relative) {
  return (folder / model / relative).lexically_normal();
}

}  // namespace

fs::path BatchPhotoPath(const std::string& batch_folder, const std::string& model, const std::string& relative) {
  return PhotoPathIn(FolderOf(batch_folder), model, relative);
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

namespace {

// Closes the descriptor however the check ends.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Where an open file really is: the kernel names it in one step, where resolving the path asks
// about every folder on the way.
fs::path RealPathOf(int fd, const fs::path& file, std::error_code& ec) {
  std::array<char, 4096> target;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target.data(), target.size());
  if (length > 0 && static_cast<size_t>(length) < target.size()) return fs::path(std::string(target.data(), length));
  return fs::canonical(file, ec);
}

std::string ReadUpTo(int fd, size_t limit) {
  std::string head(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = pread(fd, head.data() + got, limit - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return head;
}

// The batch folder's real place, kept a few seconds per worker thread: every photo of a batch asks
// for it, and resolving it asks the disk about each folder on the way. A folder moved or relinked
// since makes the photos' real places fall outside the kept one, so they are refused, never let
// through; the next look after the few seconds sees the change.
Result<fs::path> RealFolderOf(const fs::path& folder) {
  constexpr auto kKeepFor = std::chrono::seconds(5);
  struct Kept {
    fs::path folder, real;
    std::chrono::steady_clock::time_point until;
  };
  thread_local Kept kept;
  const auto now = std::chrono::steady_clock::now();
  if (now < kept.until && kept.folder == folder) return kept.real;
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  if (ec) return Fail("文件不在所选图片文件夹内");
  kept = {folder, real, now + kKeepFor};
  return real;
}

// The file opened for reading, with its last step never a link: the file may have been swapped
// for one since it was looked at. A linked folder on the way may lead out of the batch, so the real
// places decide; when the kernel finds no link at all on the way, the real place is the name
// itself, already checked to lie inside.
Result<int> OpenInside(const fs::path& file, const fs::path& folder) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  open_how no_links{};
  no_links.flags = kFlags;
  no_links.resolve = RESOLVE_NO_SYMLINKS;
  const int plain = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, file.c_str(), &no_links, sizeof no_links));
  if (plain >= 0) return plain;
  // A link on the way, or a kernel without openat2: the full look.
  const int fd = open(file.c_str(), kFlags);
  if (fd < 0) {
    if (errno == ENOENT) return Fail(ErrorKind::NotFound, "文件不存在");
    if (errno == ELOOP) return Fail("文件是符号链接");
    return Fail("文件不是 JPEG 或 PNG 图片");  // unreadable: nothing to show the host
  }
  OpenFile opened(fd);
  auto real_folder = RealFolderOf(folder);
  if (!real_folder) return real_folder.failure();
  std::error_code ec;
  const fs::path real = RealPathOf(fd, file, ec);
  if (ec || !PathBelow(real, *real_folder)) return Fail("文件不在所选图片文件夹内");
  return opened.Release();
}

enum class Reading { Signature, WholeFile };

// The file is opened once: its real place, its kind and the bytes read all come from the one
// descriptor.
Result<CheckedPhoto> CheckPhoto(const std::string& batch_folder, const std::string& model, const std::string& relative,
                                Reading reading) {
  const fs::path folder = FolderOf(batch_folder);
  const fs::path model_folder = (folder / model).lexically_normal();
  fs::path file = PhotoPathIn(folder, model, relative);
  // A name that climbs out is refused before the disk is asked anything.
  if (model.empty() || relative.empty() || !PathBelow(model_folder, folder) || !PathBelow(file, model_folder))
    return Fail("文件不在所选图片文件夹内");
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(file, ec);
  if (ec || !fs::exists(own)) return Fail(ErrorKind::NotFound, "文件不存在");
  if (fs::is_symlink(own)) return Fail("文件是符号链接");
  if (!fs::is_regular_file(own)) {  // never opened: a pipe or a device could block or answer anything
    auto real_folder = RealFolderOf(folder);
    if (!real_folder) return real_folder.failure();
    const fs::path real = fs::canonical(file, ec);
    if (ec || !PathBelow(real, *real_folder)) return Fail("文件不在所选图片文件夹内");
    return Fail("不是普通文件");
  }
  auto opened_inside = OpenInside(file, folder);
  if (!opened_inside) return opened_inside.failure();
  OpenFile opened(*opened_inside);
  struct stat status {};
  if (fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode)) return Fail("不是普通文件");
  const size_t file_bytes = static_cast<size_t>(std::max<off_t>(status.st_size, 0));
  const bool whole = reading == Reading::WholeFile;
  if (whole && file_bytes > kMaxPhotoBytes) return Fail("文件超过 50 MiB");
  std::string bytes = ReadUpTo(opened.get(), whole ? file_bytes : std::min(kSignatureBytes, file_bytes));
  if (platform::PictureKindOf(bytes) == platform::PictureKind::Unknown) return Fail("文件不是 JPEG 或 PNG 图片");
  return CheckedPhoto{std::move(file), std::move(bytes)};
}

}  // namespace

Result<fs::path> CheckedBatchPhoto(const std::string& batch_folder, const std::string& model,
                                   const std::string& relative) {
  auto checked = CheckPhoto(batch_folder, model, relative, Reading::Signature);
  if (!checked) return checked.failure();
  return std::move(checked->path);
}

Result<CheckedPhoto> CheckedBatchPhoto(const models::ImageTask& photo) {
  return CheckPhoto(photo.parent_path, photo.xinghaostr, photo.localpath, Reading::WholeFile);
}

}  // namespace quvix::tools
