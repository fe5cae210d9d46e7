#pragma once
// A stand-in for the vendor service's remote template application: records each request's path,
// body and key order, and answers as the test says (a listing, an error page, too short, a 500
// page, or not at all).
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/local_fake.h"

namespace quvix::fakes {

enum class VendorReplyMode { Listing, Throwable, Short, ServerError, Hang };

struct VendorRequest {
  std::string path;
  std::string body;
  std::vector<std::string> keys;  // top-level keys in the order sent
  nlohmann::json Body() const { return nlohmann::json::parse(body, nullptr, false); }
};

class FakeVendorDraft {
 public:
  explicit FakeVendorDraft(int port = 0);
  ~FakeVendorDraft();
  FakeVendorDraft(const FakeVendorDraft&) = delete;
  FakeVendorDraft& operator=(const FakeVendorDraft&) = delete;

  int port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }

  void SetReply(VendorReplyMode mode);
  std::vector<VendorRequest> requests() const;
  // The listing answered for a request body: the goods' ids and a reworked title.
  static std::string ListingFor(const nlohmann::json& request);

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);

  FakeServer server_;
  mutable std::mutex mutex_;
  HangGate hang_{mutex_};  // opened when the fake ends
  VendorReplyMode mode_ = VendorReplyMode::Listing;
  std::vector<VendorRequest> received_;
};

}  // namespace quvix::fakes
