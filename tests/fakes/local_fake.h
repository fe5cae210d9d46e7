#pragma once
// What every stand-in server shares: a local port served on a thread of its own, and an answer
// that hangs until the test lets it go.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

namespace quvix::fakes {

// An HTTP server on 127.0.0.1. Routes are added to routes() before Start; Stop (or destruction)
// ends serving and joins the thread.
class FakeServer {
 public:
  FakeServer() = default;
  ~FakeServer() { Stop(); }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  httplib::Server& routes() { return server_; }
  // port 0: any free port. port() is -1 when the asked one is taken.
  void Start(int port);
  void Stop();
  // Serving again on the same port after Stop, as a server back from an outage.
  void Restart() { Start(port_); }
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Holds answers until opened. It shares the fake's own mutex: Hold and Close are called with it
// held, Open takes it. A hold is bounded, so a forgotten Open never wedges the server for good.
class HangGate {
 public:
  explicit HangGate(std::mutex& mutex) : mutex_(mutex) {}
  bool Hold(std::unique_lock<std::mutex>& lock, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return opened_.wait_for(lock, limit, [this] { return open_; });
  }
  // Later holds wait again.
  void Close() { open_ = false; }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex& mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace quvix::fakes
