#pragma once
// The ERP's listing submissions as the fake ERP takes them: a multipart POST with the listing
// archive in `file` and the mode in `op`. Each is unpacked and kept for the test to read; the
// reply follows a mode the test switches.
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/local_fake.h"

namespace quvix::fakes {

// Every listing endpoint of the publish worker's dispatch table.
inline constexpr const char* kListingPaths[] = {"/api/pddkjProduct/gjg6m6l1q61.json",
                                                "/api/popTemuProduct/gjg6m6l1q61.json",
                                                "/api/localTemuProduct/gjg6m6l1q61.json",
                                                "/api/choiceProduct/add.json",
                                                "/api/sheinProduct/add.json",
                                                "/api/tiktokProduct/add.json",
                                                "/api/tiktokChoiceProduct/add.json",
                                                "/api/mercadoGlobalProduct/add.json",
                                                "/api/shopeeGlobalProduct/add.json",
                                                "/api/ozonProduct/add.json"};

struct ReceivedListing {
  std::string path;
  std::string zip_name;    // the file name of the posted part
  std::string entry_name;  // the one entry inside the archive
  std::string listing;     // its content: the listing JSON
  std::string op;
  std::string cookie;
  nlohmann::json Listing() const { return nlohmann::json::parse(listing, nullptr, false); }
};

enum class ListingReply {
  Accept,       // {"code":0,"msg":"success"}
  Reject,       // {"code":1,"msg":<message>}
  ServerError,  // 502 with an HTML page
  Hang,         // no answer until the reply changes, the fake shuts down or a minute passes
  BrokenJson,   // 200 with a body that is not JSON
};

class ListingDesk {
 public:
  void Install(httplib::Server& server);
  void SetReply(ListingReply mode, std::string message = "");
  // Deletes the sender's archive (by its name, in the working folder) as it arrives: the program
  // then fails to delete it itself.
  void RemoveArchivesOnArrival(bool on);
  std::vector<ReceivedListing> listings() const;
  // Those posted to one endpoint, in arrival order.
  std::vector<ReceivedListing> listings_at(std::string_view path) const;
  // Releases hanging requests, so the server can stop.
  void Shutdown();

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mutex_;
  HangGate hang_{mutex_};  // opened at Shutdown
  ListingReply mode_ = ListingReply::Accept;
  bool remove_archives_ = false;
  std::string message_;
  std::vector<ReceivedListing> received_;
};

}  // namespace quvix::fakes
