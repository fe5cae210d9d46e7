// The local server under every fake.
#include "fakes/local_fake.h"

namespace quvix::fakes {

void FakeServer::Start(int port) {
  // An answer leaves at once, as from a real host: without this its body waits for the client's
  // acknowledgement of the headers, some 40 ms on every call.
  server_.set_tcp_nodelay(true);
  port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

void FakeServer::Stop() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace quvix::fakes
