#pragma once
// The ERP album as the fake ERP keeps it: one album per account cookie, filled by the album
// upload's callback, shown as the album's HTML page, emptied by delPic. An unknown cookie gets the
// login form, as the real service answers an expired session.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>

namespace quvix::fakes {

struct AlbumEntry {
  std::string id;       // the album's own id
  std::string file_id;  // the stored address, as the upload's callback named it
};

struct DelPicCall {
  std::string cookie;
  std::vector<std::string> ids;
  std::string accept;
  std::string user_agent;
};

enum class DelPicReply {
  Delete,      // {"code":0}: the ids leave the album
  Busy,        // {"code":2005}: try again later, nothing deleted
  Refuse,      // {"code":1,"msg":...}, nothing deleted
  BrokenJson,  // 200 with a body that is not JSON, nothing deleted
  Drop,        // the connection ends before any body, nothing deleted
};

class AlbumDesk {
 public:
  static constexpr const char* kImageOrigin = "https://img.album.example/";

  void Install(httplib::Server& server);
  // A known account: its album page is served even while empty.
  void Open(const std::string& cookie);
  // A new picture at the top of the album; returns its album id.
  std::string Add(const std::string& cookie, const std::string& file_id);
  std::vector<AlbumEntry> album(const std::string& cookie) const;
  void SetDelPicReply(DelPicReply reply);
  std::vector<DelPicCall> delpic_calls() const;
  // The album page as the ERP would render it.
  std::string Page(const std::string& cookie, size_t page_size) const;

 private:
  void OnList(const httplib::Request& req, httplib::Response& res);
  void OnDelPic(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mutex_;
  std::set<std::string> accounts_;
  std::map<std::string, std::vector<AlbumEntry>> albums_;  // newest first
  int next_id_ = 880000;
  DelPicReply reply_ = DelPicReply::Delete;
  std::vector<DelPicCall> calls_;
};

// A login form, as the ERP shows it to a request without a valid session.
std::string LoginPage();

}  // namespace quvix::fakes
