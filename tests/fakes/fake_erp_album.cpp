// The ERP album as the fake ERP keeps it: one album per account cookie, filled by the album
// upload's callback, shown as the album's HTML page, emptied by delPic.
#include "fakes/fake_erp_album.h"

#include <sstream>

#include <nlohmann/json.hpp>

namespace quvix::fakes {

namespace {

// Remembers uploaded pictures per cookie and plays them back to HTTP clients. Add puts a picture
// in, OnList turns the album into HTML through Page, and OnDelPic takes pictures out or only
// pretends to fail, depending on the reply mode set beforehand. Server threads and the test thread
// share the maps, the mode and the call log, so access to them goes through mutex_. That mutex is
// not recursive: a method holding it must not call another one that locks it.
std::vector<std::string> SplitIds(const std::string& text) {
  std::vector<std::string> ids;
  std::stringstream in(text);
  for (std::string id; std::getline(in, id, ',');)
    if (!id.empty()) ids.push_back(id);
  return ids;
}

}  // namespace

// OnList sends this page without setting an error status, so the client sees a 200 and can tell an
// expired session only by the content.
std::string LoginPage() {
  return R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>登录</title></head><body>
<form id="loginForm" action="/user/login.htm" method="post">
<input type="text" name="account" placeholder="账号"><input type="password" name="password" placeholder="密码">
<button type="submit">登录</button></form></body></html>)";
}

void AlbumDesk::Install(httplib::Server& server) {
  server.Get("/album/list.htm", [this](const httplib::Request& req, httplib::Response& res) { OnList(req, res); });
  server.Post("/album/delPic.json",
              [this](const httplib::Request& req, httplib::Response& res) { OnDelPic(req, res); });
}

void AlbumDesk::Open(const std::string& cookie) {
  std::lock_guard lock(mutex_);
  // An empty album has no entry in albums_, so this set is what separates a known account with no
  // pictures from an unknown cookie.
  accounts_.insert(cookie);
}

std::string AlbumDesk::Add(const std::string& cookie, const std::string& file_id) {
  std::lock_guard lock(mutex_);
  accounts_.insert(cookie);
  // Incremented before use, so the first picture gets 880001. The counter is shared by all
  // cookies, which keeps an id from appearing in two albums.
  const std::string id = std::to_string(++next_id_);
  auto& album = albums_[cookie];
  album.insert(album.begin(), AlbumEntry{id, file_id});
  return id;
}

std::vector<AlbumEntry> AlbumDesk::album(const std::string& cookie) const {
  std::lock_guard lock(mutex_);
  auto it = albums_.find(cookie);
  return it == albums_.end() ? std::vector<AlbumEntry>() : it->second;
}

void AlbumDesk::SetDelPicReply(DelPicReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = reply;
}

std::vector<DelPicCall> AlbumDesk::delpic_calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::string AlbumDesk::Page(const std::string& cookie, size_t page_size) const {
  std::ostringstream page;
  page << R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>相册管理</title></head><body>)"
       << R"(<div class="tuiImageEditorList">)";
  size_t shown = 0;
  // album() locks and returns a copy, so the HTML is built without holding the mutex and a
  // simultaneous upload or delete cannot disturb the loop.
  for (const auto& entry : album(cookie)) {
    if (shown++ == page_size) break;
    page << R"(<div class="tuiImageEditorBox pull-left" data-fid=")" << entry.id << R"(">)"
         << R"(<label><input type="checkbox" name="isSel" value=")" << entry.id << R"("></label>)"
         << R"(<img class="img-rounded tuiImageBox" src=")" << kImageOrigin << entry.file_id << R"(" alt="">)"
         << R"(<p class="tuiImageName">)" << entry.file_id << "</p></div>";
  }
  page << "</div></body></html>";
  return page.str();
}

void AlbumDesk::OnList(const httplib::Request& req, httplib::Response& res) {
  const std::string cookie = req.get_header_value("cookie");
  bool known = false;
  {
    // The lock covers just this lookup and is released before Page runs, because Page locks the
    // same mutex through album() and would deadlock.
    std::lock_guard lock(mutex_);
    known = accounts_.count(cookie) > 0;
  }
  // A missing or non-numeric pageSize becomes 0 through atoi and is raised to 1, as is a negative
  // one. The clamp also stops a negative number from turning into a huge size_t.
  const size_t page_size = static_cast<size_t>(std::max(1, std::atoi(req.get_param_value("pageSize").c_str())));
  res.set_content(known ? Page(cookie, page_size) : LoginPage(), "text/html;charset=UTF-8");
}

void AlbumDesk::OnDelPic(const httplib::Request& req, httplib::Response& res) {
  const std::string cookie = req.get_header_value("cookie");
  const std::vector<std::string> ids = SplitIds(req.get_param_value("ids"));
  std::lock_guard lock(mutex_);
  // Logged before the mode is looked at, so a test also sees the calls that were refused or
  // dropped.
  calls_.push_back({cookie, ids, req.get_header_value("Accept"), req.get_header_value("User-Agent")});
  switch (reply_) {
    case DelPicReply::Delete: {
      auto& album = albums_[cookie];
      // Ids that are not in this cookie's album are ignored and the answer is still code 0.
      std::erase_if(album, [&](const AlbumEntry& e) { return std::find(ids.begin(), ids.end(), e.id) != ids.end(); });
      res.set_content(R"({"code":0,"msg":"删除成功"})", "application/json;charset=UTF-8");
      return;
    }
    case DelPicReply::Busy:
      res.set_content(R"({"code":2005,"msg":"操作频繁,请稍后再试"})", "application/json;charset=UTF-8");
      return;
    case DelPicReply::Refuse:
      res.set_content(R"({"code":1,"msg":"图片不存在或无权限"})", "application/json;charset=UTF-8");
      return;
    case DelPicReply::BrokenJson: res.set_content(R"({"code":0,"msg":)", "application/json;charset=UTF-8"); return;
    case DelPicReply::Drop:
      // Headers promise a body that never comes: the client sees the connection cut.
      res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
  }
}

}  // namespace quvix::fakes
