#pragma once
// A port on 127.0.0.1 that nothing listens on at the moment, found with a plain socket that is
// closed again (a library server would keep its socket open, and with a shared-port option take
// part of the requests meant for the program).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quvix::testing {

inline int FreeLocalPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  const bool found = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  close(fd);
  return found ? ntohs(addr.sin_port) : 0;
}

}  // namespace quvix::testing
