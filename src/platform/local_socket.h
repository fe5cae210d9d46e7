#pragma once
// The unix socket a MariaDB or Redis on this machine also listens on. scripts/services (and so
// svcpanel, which runs the servers it lays out) names it by kind and port:
// $XDG_RUNTIME_DIR/quvix-<kind>-<port>.sock, or under /tmp without that variable. A round trip
// over it costs the program less than over TCP, which every photo of a batch pays several times.
#include <optional>
#include <string>
#include <string_view>

namespace quvix::platform {

// The path for a server at host:port; empty when the host is not this machine.
std::string LocalServerSocket(std::string_view kind, std::string_view host, int port);

// The socket to try first: the one the settings name ("" for none), else the local one for the
// server's host and port, worked out at each connection so a changed port is never left with the
// socket of another server.
std::string SocketToTry(const std::optional<std::string>& named, std::string_view kind, std::string_view host,
                        int port);

// That socket when it is there to try, else "" (a server may not run, or run without one).
std::string PresentSocket(const std::optional<std::string>& named, std::string_view kind, std::string_view host,
                          int port);

}  // namespace quvix::platform
