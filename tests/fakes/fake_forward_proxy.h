#pragma once
// A tiny HTTP forward proxy: takes absolute-form requests ("POST http://host:port/path"), passes
// them on and counts them, so a test can tell whether a client went through it.
#include <atomic>
#include <string>
#include <thread>

#include <httplib.h>

namespace quvix::fakes {

class FakeForwardProxy {
 public:
  explicit FakeForwardProxy(int port = 0);
  ~FakeForwardProxy();
  FakeForwardProxy(const FakeForwardProxy&) = delete;
  FakeForwardProxy& operator=(const FakeForwardProxy&) = delete;

  int port() const { return port_; }
  int forwarded() const { return forwarded_.load(); }

 private:
  void Forward(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> forwarded_{0};
};

}  // namespace quvix::fakes
