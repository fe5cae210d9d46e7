// SingleInstance over flock and a Unix socket in a folder of the user's own.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/os/single_instance.h"

namespace quvix::platform::os {

namespace {

using namespace std::chrono_literals;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folder is the same whatever the environment says, so every launch of one user meets the
// others; it must be ours alone, since the answer carries the page's token.
Result<std::string> PrivateFolder() {
  const std::string folder = "/tmp/quvix-" + std::to_string(getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Fail(Errno("无法创建 " + folder));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return Fail(Errno("无法读取 " + folder));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return Fail(folder + " 不属于当前用户");
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return Fail(Errno("无法设置 " + folder + " 的权限"));
  return folder;
}

Result<sockaddr_un> Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return Fail("套接字路径过长: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

void SetTimeouts(int fd, std::chrono::milliseconds wait) {
  timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads until the peer closes or a newline arrives.
std::string ReadLine(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
    if (text.find('\n') != std::string::npos) break;
  }
  if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The holder takes its lock just before it listens: give it a moment to start listening.
Result<std::string> Ask(const sockaddr_un& address, std::string_view request) {
  const auto until = std::chrono::steady_clock::now() + 3s;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(Errno("socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // The running copy may be in the middle of its own start-up before it answers.
      SetTimeouts(fd, 15s);
      WriteAll(fd, std::string(request) + "\n");
      std::string reply = ReadLine(fd);
      ::close(fd);
      if (reply.empty()) return Fail("正在运行的程序没有应答");
      return reply;
    }
    const int error = errno;
    ::close(fd);
    if (std::chrono::steady_clock::now() > until) {
      errno = error;
      return Fail(Errno("无法联系正在运行的程序"));
    }
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace

Result<SingleInstance::Claim> SingleInstance::Take(const std::string& name, std::string_view request) {
  auto folder = PrivateFolder();
  if (!folder) return Fail(folder.error());
  const std::string socket_path = *folder + "/" + name + ".sock";
  auto address = Address(socket_path);
  if (!address) return Fail(address.error());

  const std::string lock_path = *folder + "/" + name + ".lock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return Fail(Errno("无法打开 " + lock_path));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(lock_fd);
    errno = error;
    if (error != EWOULDBLOCK) return Fail(Errno("无法锁定 " + lock_path));
    auto reply = Ask(*address, request);
    if (!reply) return Fail(reply.error());
    return Claim{nullptr, std::move(reply).value()};
  }

  // We hold the lock, so a socket file left there belongs to a copy that is gone.
  ::unlink(socket_path.c_str());
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listen_fd, 16) != 0) {
    std::string error = Errno("无法监听 " + socket_path);
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return Fail(error);
  }
  return Claim{std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, listen_fd, socket_path)), {}};
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, std::string socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {
  if (::pipe2(stop_fds_, O_CLOEXEC) != 0) stop_fds_[0] = stop_fds_[1] = -1;
}

SingleInstance::~SingleInstance() {
  Stop();
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  for (int fd : stop_fds_)
    if (fd >= 0) ::close(fd);
  ::close(lock_fd_);  // last: a launch that finds the lock free finds no socket of ours
}

void SingleInstance::Serve(Handler handler) {
  if (answering_.joinable()) return;
  handler_ = std::move(handler);
  answering_ = std::thread([this] { AnswerLoop(); });
}

void SingleInstance::Stop() {
  if (!answering_.joinable()) return;
  if (stop_fds_[1] >= 0) WriteAll(stop_fds_[1], "x");
  answering_.join();
}

void SingleInstance::AnswerLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    SetTimeouts(fd, 2s);
    const std::string request = ReadLine(fd);
    WriteAll(fd, handler_(request) + "\n");
    ::close(fd);
  }
}

}  // namespace quvix::platform::os
