// A stand-in for the ERP web service: answers what the program asks, as the real one would, from
// tables a test fills in, and records every request it gets.
#include "fakes/fake_erp.h"

#include "fakes/fake_image_hosts.h"

namespace quvix::fakes {

std::string ReceivedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// A request first passes the hang gate, then its route, which for most paths answers from tables
// under mutex_, and is recorded by the logger. Routes are set before Start, since handlers run on
// the server's threads from then on.
FakeErp::FakeErp(int port) {
  // httplib logs a request after writing its response, so a held one shows in held() but not yet
  // in requests().
  server_.routes().set_logger([this](const httplib::Request& req, const httplib::Response&) { Record(req); });
  server_.routes().set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    // The gate has its own mutex, so a test can go on filling the tables while requests are held.
    std::unique_lock lock(hang_mutex_);
    if (!hanging_) return httplib::Server::HandlerResponse::Unhandled;
    ++held_;
    hang_released_.wait(lock, [this] { return !hanging_; });
    --held_;
    // Unhandled passes the request on to its route, so a released request still gets its normal
    // answer, from the tables as they are then.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.routes().Get("/api/userInfo.json", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // The whole Cookie header is the key, so an extra cookie or other spacing finds no account. An
    // unknown one gets code -1 under status 200.
    auto it = accounts_.find(req.get_header_value("cookie"));
    nlohmann::json reply = it != accounts_.end() ? it->second : nlohmann::json{{"code", -1}, {"msg", "未登录"}};
    res.set_content(reply.dump(), "application/json;charset=UTF-8");
  });
  for (const char* path : {"/api/pddkjProduct/quoteEdit.json", "/api/popTemuProduct/quoteEdit.json",
                           "/api/localTemuProduct/quoteEdit.json", "/api/choiceProduct/quoteEdit.json",
                           "/api/tiktokProduct/quoteEdit.json", "/api/tiktokChoiceProduct/quoteEdit.json",
                           "/api/mercadoGlobalProduct/quoteEdit.json", "/api/shopeeGlobalProduct/quoteEdit.json",
                           "/api/ozonProduct/quoteEdit.json", "/api/sheinProduct/add.json", "/api/ozonProduct/add.json",
                           "/api/localTemuProduct/edit.json", "/api/choiceProduct/edit.json",
                           "/api/pddkjProduct/edit.json", "/api/popTemuProduct/edit.json"}) {
    server_.routes().Get(path, [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Keyed by path and id together: the same id can have a different body on each path.
      auto it = products_.find({req.path, req.get_param_value("id")});
      // A body set by a test wins over a draft. The ending with its slash and small e leaves out
      // quoteEdit.json, so only the edit pages fall back on drafts_.
      if (it == products_.end() && req.path.ends_with("/edit.json"))
        if (auto draft = drafts_.Read(req.get_param_value("id")))
          return res.set_content(*draft, "application/json;charset=UTF-8");
      if (it == products_.end()) {
        res.status = 404;
        res.set_content("<html><head><title>404 Not Found</title></head><body>404 Not Found</body></html>",
                        "text/html");
        return;
      }
      // The first byte chooses the type: "<html>" goes out as HTML, while "{", a leading space or
      // an empty body goes out as JSON.
      const bool html = !it->second.empty() && it->second.front() == '<';
      res.set_content(it->second, html ? "text/html;charset=UTF-8" : "application/json;charset=UTF-8");
    });
  }
  server_.routes().Post(
      "/api/ozonCategoryNew/attributeList.json", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        auto it = ozon_attributes_.find(req.get_param_value("categoryId"));
        res.set_content(it != ozon_attributes_.end() ? it->second : R"({"code":0,"msg":"","data":[]})",
                        "application/json;charset=UTF-8");
      });
  server_.routes().Post("/cos/getSign.json", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // Numbered even when a set body replaces the reply, so such calls leave gaps in the ids.
    const std::string file_id = "dxm-" + std::to_string(++album_files_) + ".jpg";
    res.set_content(
        !album_sign_body_.empty()
            ? album_sign_body_
            : nlohmann::json{{"code", 0}, {"msg", ""}, {"sign", AlbumSign(file_id)}, {"fileId", file_id}}.dump(),
        "application/json;charset=UTF-8");
  });
  server_.routes().Post("/cos/cosDxmCallBack.json", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // A set body also skips album_.Add, so the uploaded file is not added to the album.
    if (!album_callback_body_.empty()) {
      res.set_content(album_callback_body_, "application/json;charset=UTF-8");
      return;
    }
    album_.Add(req.get_header_value("cookie"), req.get_param_value("fileId"));
    res.set_content(R"({"code":0,"msg":"success"})", "application/json;charset=UTF-8");
  });
  album_.Install(server_.routes());
  drafts_.Install(server_.routes());
  listings_.Install(server_.routes());
  // Not an ERP route: lets a person or a script outside the process see what was listed.
  server_.routes().Get("/__fake/listings", [this](const httplib::Request&, httplib::Response& res) {
    nlohmann::json all = nlohmann::json::array();
    for (const auto& l : listings_.listings())
      all.push_back({{"path", l.path}, {"op", l.op}, {"entry", l.entry_name}, {"listing", l.Listing()}});
    res.set_content(all.dump(2), "application/json;charset=UTF-8");
  });
  server_.Start(port);
}

FakeErp::~FakeErp() {
  // Answer comes first to free the threads waiting in the gate; they would otherwise still be
  // blocked while the server is being stopped.
  Answer();
  listings_.Shutdown();
  server_.Stop();
}

void FakeErp::Hang() {
  std::lock_guard lock(hang_mutex_);
  hanging_ = true;
}

void FakeErp::Answer() {
  {
    std::lock_guard lock(hang_mutex_);
    hanging_ = false;
  }
  hang_released_.notify_all();
}

int FakeErp::held() const {
  std::lock_guard lock(hang_mutex_);
  return held_;
}

void FakeErp::SetAccount(const std::string& cookie, nlohmann::json reply) {
  // Opened first, so by the time userInfo.json accepts the cookie its album is open.
  album_.Open(cookie);
  std::lock_guard lock(mutex_);
  accounts_[cookie] = std::move(reply);
}

void FakeErp::LoadAccounts(const nlohmann::json& table) {
  for (auto it = table.begin(); it != table.end(); ++it) SetAccount(it.key(), it.value());
}

// Only paths routed in the constructor are served; a body set for another path is stored but not
// used. Setting the same path and id again replaces the earlier body.
void FakeErp::SetProduct(const std::string& path, const std::string& id, std::string body) {
  std::lock_guard lock(mutex_);
  products_[{path, id}] = std::move(body);
}

void FakeErp::SetOzonAttributes(const std::string& category_id, std::string body) {
  std::lock_guard lock(mutex_);
  ozon_attributes_[category_id] = std::move(body);
}

// An empty body brings back the generated reply; SetAlbumCallbackBody works the same way.
void FakeErp::SetAlbumSignBody(std::string body) {
  std::lock_guard lock(mutex_);
  album_sign_body_ = std::move(body);
}

void FakeErp::SetAlbumCallbackBody(std::string body) {
  std::lock_guard lock(mutex_);
  album_callback_body_ = std::move(body);
}

void FakeErp::Record(const httplib::Request& req) {
  ReceivedRequest r{req.method, req.path, req.body, req.headers};
  std::lock_guard lock(mutex_);
  received_.push_back(std::move(r));
}

std::vector<ReceivedRequest> FakeErp::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<ReceivedRequest> FakeErp::requests_to(const std::string& path) const {
  std::vector<ReceivedRequest> out;
  // Works on the copy that requests() makes under the lock, so it takes no lock of its own.
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

void FakeErp::ClearRequests() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

nlohmann::json UserInfoReply(const std::string& account, int64_t user_id,
                             const std::vector<std::tuple<int64_t, std::string, std::string>>& shops) {
  // The ERP lists a "0" entry of its own, which is not a shop.
  nlohmann::json shop_map = {{"0", {{"id", 0}, {"name", "全部"}, {"platform", ""}, {"puid", user_id}}}};
  // Shop 7 gets the key "7" and merchant id "m7". A repeated id replaces the earlier shop, and id
  // 0 would replace the entry above. Without shops only "0" is left.
  for (const auto& [id, name, platform] : shops)
    shop_map[std::to_string(id)] = {{"id", id},
                                    {"merchantId", "m" + std::to_string(id)},
                                    {"name", name},
                                    {"puid", user_id},
                                    {"platform", platform}};
  return {{"code", 0}, {"msg", "success"}, {"data", {{"account", account}, {"id", user_id}, {"shopMap", shop_map}}}};
}

}  // namespace quvix::fakes
