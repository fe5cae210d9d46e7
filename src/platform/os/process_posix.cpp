// What the program needs from the operating system; the POSIX implementation is in
// process_posix.cpp.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/process.h"

extern char** environ;

namespace quvix::platform::os {

Result<std::filesystem::path> ExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail("无法取得程序路径: " + ec.message());
  return path;
}

Status WritePrivateFile(const std::filesystem::path& file, const std::string& content) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(std::string("无法写入文件 ") + file.string() + ": " + std::strerror(errno));
  // The file may have existed with a wider mode.
  bool ok =
      ::fchmod(fd, 0600) == 0 && ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  if (!ok) return Fail("无法写入文件 " + file.string());
  return {};
}

namespace {

// The desktop's own opener, not waited for; `what` names the failure.
Status OpenOnDesktop(const std::string& target, const char* what) {
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) return Fail(std::string(what) + std::strerror(rc));
  return {};
}

}  // namespace

Status OpenInBrowser(const std::string& url) { return OpenOnDesktop(url, "无法打开浏览器: "); }

Status OpenFolder(const std::filesystem::path& folder) { return OpenOnDesktop(folder.string(), "无法打开文件夹: "); }

}  // namespace quvix::platform::os
