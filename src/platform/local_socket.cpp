/*
 * Builds the default socket path from server kind and port, lets a configured path replace it, and
 * touches the file system only in the last step, where an empty string means there is no socket to
 * try.
 */
#include "platform/local_socket.h"

#include <sys/stat.h>

#include <cstdlib>

namespace quvix::platform {

std::string LocalServerSocket(std::string_view kind, std::string_view host, int port) {
  if (host != "127.0.0.1" && host != "localhost") return {};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A variable that is set but empty counts as unset.
  const std::string folder = runtime && *runtime ? runtime : "/tmp";
  return folder + "/quvix-" + std::string(kind) + "-" + std::to_string(port) + ".sock";
}

std::string SocketToTry(const std::optional<std::string>& named, std::string_view kind, std::string_view host,
                        int port) {
  return named ? *named : LocalServerSocket(kind, host, port);
}

std::string PresentSocket(const std::optional<std::string>& named, std::string_view kind, std::string_view host,
                          int port) {
  std::string path = SocketToTry(named, kind, host, port);
  struct stat status {};
  // A regular file left at the path does not count.
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) ? path : std::string();
}

}  // namespace quvix::platform
