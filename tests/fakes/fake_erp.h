#pragma once
// A stand-in for the ERP web service: answers what the program asks, as the real one would, from
// tables a test fills in, and records every request it gets.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_erp_album.h"
#include "fakes/fake_erp_drafts.h"
#include "fakes/fake_erp_listings.h"

#include "fakes/local_fake.h"

namespace quvix::fakes {

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::string body;
  httplib::Headers headers;  // names compared without case
  std::string Header(const std::string& name) const;
};

class FakeErp {
 public:
  // port 0: any free port on 127.0.0.1.
  explicit FakeErp(int port = 0);
  ~FakeErp();
  FakeErp(const FakeErp&) = delete;
  FakeErp& operator=(const FakeErp&) = delete;

  int port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }

  // The whole /api/userInfo.json reply for a cookie; unknown cookies get {"code":-1}.
  void SetAccount(const std::string& cookie, nlohmann::json reply);
  // {"<cookie>": <reply>, ...}
  void LoadAccounts(const nlohmann::json& table);

  // Product data served by the quote-edit, add and edit pages: GET <path>?id=<id> answers the
  // body as set (JSON or the ERP's HTML error page); an unknown id gets the "404 Not Found" page.
  void SetProduct(const std::string& path, const std::string& id, std::string body);
  // POST /api/ozonCategoryNew/attributeList.json with categoryId=<id>.
  void SetOzonAttributes(const std::string& category_id, std::string body);

  // Album upload: /cos/getSign.json hands out a fresh fileId with its AlbumSign and
  // /cos/cosDxmCallBack.json answers code 0, unless a body is set here.
  void SetAlbumSignBody(std::string body);
  void SetAlbumCallbackBody(std::string body);

  // The album of each account: filled by the upload callback, read as /album/list.htm, emptied
  // by /album/delPic.json.
  AlbumDesk& album() { return album_; }

  // The draft box, its drafts and the draft-template pages.
  DraftDesk& drafts() { return drafts_; }

  // Listing submissions (every listing endpoint): what arrived, and how the next ones are answered.
  std::vector<ReceivedListing> listings() const { return listings_.listings(); }
  std::vector<ReceivedListing> listings_at(std::string_view path) const { return listings_.listings_at(path); }
  void SetListingReply(ListingReply mode, std::string message = "") { listings_.SetReply(mode, std::move(message)); }
  void RemoveListingArchivesOnArrival(bool on) { listings_.RemoveArchivesOnArrival(on); }

  // While hanging, every request waits unanswered; Answer() lets the held ones through and they
  // are handled as usual (a listing posted meanwhile still arrives, late).
  void Hang();
  void Answer();
  // Requests held by the hang right now.
  int held() const;
  // The port closed (connections refused) and opened again, as an ERP that is down for a while.
  void ClosePort() { server_.Stop(); }
  void OpenPort() { server_.Restart(); }

  std::vector<ReceivedRequest> requests() const;
  std::vector<ReceivedRequest> requests_to(const std::string& path) const;
  void ClearRequests();

  // For routes that later features add.
  httplib::Server& server() { return server_.routes(); }

 private:
  void Record(const httplib::Request& req);

  FakeServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json> accounts_;
  std::map<std::pair<std::string, std::string>, std::string> products_;  // (path, id) → body
  std::map<std::string, std::string> ozon_attributes_;
  std::string album_sign_body_;
  std::string album_callback_body_;
  int album_files_ = 0;
  std::vector<ReceivedRequest> received_;
  ListingDesk listings_;
  mutable std::mutex hang_mutex_;
  std::condition_variable hang_released_;
  bool hanging_ = false;
  int held_ = 0;
  AlbumDesk album_;
  DraftDesk drafts_;
};

// A userInfo reply for an account holding the given shops (shop id → {name, platform}).
nlohmann::json UserInfoReply(const std::string& account, int64_t user_id,
                             const std::vector<std::tuple<int64_t, std::string, std::string>>& shops);

}  // namespace quvix::fakes
