// A stand-in for the vendor service's remote template application: records each request's path,
// body and key order, and answers as the test says (a listing, an error page, too short, a 500
// page, or not at all).
#include "fakes/fake_vendor_draft.h"

#include <chrono>

namespace quvix::fakes {

// Accepts POSTs to /index.php/api/ followed by exactly two path segments and passes them to
// Handle. Handle records the request first and then answers by the mode last given to SetReply,
// building a listing from the request's own fields where the mode calls for one. The mode and the
// records are guarded by mutex_.
FakeVendorDraft::FakeVendorDraft(int port) {
  server_.routes().Post(R"(/index\.php/api/[^/]+/[^/]+)",
                        [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
  server_.Start(port);
}

FakeVendorDraft::~FakeVendorDraft() {
  // Lets held requests go before the server is stopped.
  hang_.Open();
  server_.Stop();
}

void FakeVendorDraft::SetReply(VendorReplyMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

std::vector<VendorRequest> FakeVendorDraft::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::string FakeVendorDraft::ListingFor(const nlohmann::json& request) {
  // "id" wins over "xinghao": {"id": 7, "xinghao": "A"} gives row_id 7, and with neither it is
  // null.
  const nlohmann::json row_id = request.contains("id") ? request["id"] : request.value("xinghao", nlohmann::json());
  return nlohmann::ordered_json{{"goods_id", request.value("goods_id", nlohmann::json())},
                                {"row_id", row_id},
                                {"title", "改写 " + request.value("goods_title", std::string())},
                                {"savetodraft", request.value("savetodraft", 0)}}
      .dump();
}

void FakeVendorDraft::Handle(const httplib::Request& req, httplib::Response& res) {
  // ordered_json keeps the keys as they arrived, where plain json would sort them. A body that
  // does not parse is still recorded, with no keys.
  auto ordered = nlohmann::ordered_json::parse(req.body, nullptr, false);
  VendorRequest got{req.path, req.body, {}};
  if (ordered.is_object())
    for (auto it = ordered.begin(); it != ordered.end(); ++it) got.keys.push_back(it.key());
  std::unique_lock lock(mutex_);
  received_.push_back(got);
  switch (mode_) {
    case VendorReplyMode::Listing: res.set_content(ListingFor(got.Body()), "application/json"); return;
    case VendorReplyMode::Throwable:
      res.set_content("<html><body>Whoops: ThrowableError in Api.php line 12</body></html>", "text/html");
      return;
    case VendorReplyMode::Short: res.set_content("{}", "application/json"); return;
    case VendorReplyMode::ServerError:
      res.status = 500;
      res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
      return;
    case VendorReplyMode::Hang:
      // Once released, the request gets the normal listing rather than an error.
      hang_.Hold(lock);
      res.set_content(ListingFor(got.Body()), "application/json");
      return;
  }
}

}  // namespace quvix::fakes
