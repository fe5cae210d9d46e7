#pragma once
// A tiny HTTP forward proxy: takes absolute-form requests ("POST http://host:port/path"), passes
// them on and counts them, so a test can tell whether a client went through it.
#include <atomic>
#include <string>
#include <thread>

#include <httplib.h>

#include "fakes/local_fake.h"

namespace quvix::fakes {

class FakeForwardProxy {
 public:
  explicit FakeForwardProxy(int port = 0);
  ~FakeForwardProxy();
  FakeForwardProxy(const FakeForwardProxy&) = delete;
  FakeForwardProxy& operator=(const FakeForwardProxy&) = delete;

  int port() const { return server_.port(); }
  int forwarded() const { return forwarded_.load(); }

 private:
  void Forward(const httplib::Request& req, httplib::Response& res);

  FakeServer server_;
  std::atomic<int> forwarded_{0};
};

}  // namespace quvix::fakes
