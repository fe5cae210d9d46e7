// The one local HTTP server: the page, the bound methods (POST /api/App/<Method>) and any extra
// routes (the event stream).
#include "platform/http_server.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <map>
#include <memory>
#include <set>

#include <httplib.h>
#include <spdlog/spdlog.h>

#include "platform/crypto.h"
#include "platform/thread_pool.h"

namespace quvix::platform {

namespace {

// The bound methods and the API's other routes (picture look-ups) all need the token header.
constexpr std::string_view kApiPrefix = "/api/";
constexpr std::string_view kEventPrefix = "/subscribe/";
constexpr const char* kTokenHeader = "X-Quvix-Token";

bool IsOurHost(std::string_view host, int port) {
  std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool IsOurOrigin(std::string_view origin, int port) {
  return origin == "http://127.0.0.1:" + std::to_string(port) || origin == "http://localhost:" + std::to_string(port);
}

std::string CookieValue(std::string_view header, std::string_view name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    std::string_view item = header.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
      return std::string(item.substr(name.size() + 1));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return {};
}

std::string WithToken(std::string_view html, const std::string& token) {
  std::string meta = "<meta name=\"quvix-token\" content=\"" + token + "\">";
  size_t head = html.find("</head>");
  if (head == std::string_view::npos) return meta + std::string(html);
  return std::string(html.substr(0, head)) + meta + std::string(html.substr(head));
}

// httplib routes are regular expressions; a file path must match only itself.
std::string LiteralPattern(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The folders holding the files the page loads (the page itself is served at "/"): one route
// each rather than one per file, as httplib keeps every route's regular expression and tries them
// in turn on each request, and a split bundle has dozens of files.
std::set<std::string> FileFolders(const std::map<std::string, StaticFile>& files) {
  std::set<std::string> folders;
  for (const auto& [path, file] : files)
    if (path != "/index.html") folders.insert(path.substr(0, path.rfind('/') + 1));
  return folders;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// "gzip;q=0.5" → q 0.5; a missing or unreadable q counts as 1.
double QualityOf(std::string_view params) {
  for (size_t pos = 0; pos < params.size();) {
    size_t end = std::min(params.find(';', pos), params.size());
    std::string_view param = Trimmed(params.substr(pos, end - pos));
    if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
      double q = 1;
      std::from_chars(param.data() + 2, param.data() + param.size(), q);
      return q;
    }
    pos = end + 1;
  }
  return 1;
}

// Sends stored bytes as they are. httplib compresses a text body on its own (brotli at its slowest
// setting); a body given by a provider of known length is sent untouched and never copied.
// `owner` keeps bytes that do not live in the program's data alive until they are sent.
void SendStored(httplib::Response& res, std::string_view bytes, const std::string& content_type,
                std::shared_ptr<const void> owner = nullptr) {
  if (bytes.empty()) return res.set_content("", content_type);
  res.set_content_provider(bytes.size(), content_type,
                           [bytes, owner = std::move(owner)](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(bytes.data() + offset, length);
                           });
}

std::string_view CodedBytes(const StaticFile& file, ContentCoding coding) {
  switch (coding) {
    case ContentCoding::Brotli: return file.brotli;
    case ContentCoding::Gzip: return file.gzip;
    case ContentCoding::Identity: break;
  }
  return file.body;
}

const char* CodingName(ContentCoding coding) {
  return coding == ContentCoding::Brotli ? "br" : coding == ContentCoding::Gzip ? "gzip" : nullptr;
}

void Answer(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

}  // namespace

void MethodRegistry::Add(std::string name, BoundMethod method) { methods_[std::move(name)] = std::move(method); }

const BoundMethod* MethodRegistry::Find(std::string_view name) const {
  auto it = methods_.find(name);
  return it == methods_.end() ? nullptr : &it->second;
}

Verdict CheckRequest(const RequestFacts& facts, int port, std::string_view token) {
  if (!IsOurHost(facts.host, port)) return Verdict::Forbid;
  if (facts.path.starts_with(kEventPrefix) && facts.method == "OPTIONS") return Verdict::Allow;
  if (facts.origin && !IsOurOrigin(*facts.origin, port)) return Verdict::Forbid;
  const auto matches = [token](const std::string& given) { return ConstantTimeEquals(given, token); };
  if (facts.path.starts_with(kApiPrefix)) return matches(facts.token_header) ? Verdict::Allow : Verdict::Forbid;
  const bool has_token = matches(facts.token_query) || matches(facts.token_cookie) || matches(facts.token_header);
  return has_token ? Verdict::Allow : Verdict::Forbid;
}

ContentCoding PickCoding(std::string_view accept_encoding, bool has_brotli, bool has_gzip) {
  std::optional<double> brotli, gzip, any;
  for (size_t pos = 0; pos < accept_encoding.size();) {
    size_t end = std::min(accept_encoding.find(',', pos), accept_encoding.size());
    std::string_view item = accept_encoding.substr(pos, end - pos);
    size_t semicolon = std::min(item.find(';'), item.size());
    std::string_view name = Trimmed(item.substr(0, semicolon));
    double q = QualityOf(item.substr(semicolon));
    if (SameLetters(name, "br")) brotli = q;
    else if (SameLetters(name, "gzip") || SameLetters(name, "x-gzip")) gzip = q;
    else if (name == "*") any = q;
    pos = end + 1;
  }
  const double q_brotli = has_brotli ? brotli.value_or(any.value_or(0)) : 0;
  const double q_gzip = has_gzip ? gzip.value_or(any.value_or(0)) : 0;
  if (q_brotli > 0 && q_brotli >= q_gzip) return ContentCoding::Brotli;
  if (q_gzip > 0) return ContentCoding::Gzip;
  return ContentCoding::Identity;
}

std::string TokenCookieName(int port) { return "quvix_token_" + std::to_string(port); }

std::optional<MethodArgs> ParseMethodArgs(std::string_view body) {
  MethodArgs args;
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return args;
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_null()) return args;
  if (!parsed.is_object()) return std::nullopt;
  for (const auto& [key, value] : parsed.items()) {
    if (value.is_string()) args[key] = value.get<std::string>();
    else if (value.is_null()) args[key] = "";
    else args[key] = value.dump();  // the page sends texts; be lenient with a bare number
  }
  return args;
}

LocalServer::LocalServer(LocalServerOptions options, const MethodRegistry& methods)
    : options_(std::move(options)), methods_(methods), server_(std::make_unique<httplib::Server>()) {
  size_t threads = options_.threads;
  server_->new_task_queue = [threads] { return new GrowingThreadPool(threads); };
  // The library's default lets a second listener share the port (SO_REUSEPORT), and the kernel then
  // hands part of the page's requests to a socket nobody answers. Only a quick rebind after a
  // restart is allowed, so a port already served by someone else fails to bind.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // An answer goes out as its head, then its body: with Nagle's algorithm on, the body waited for
  // the browser's delayed acknowledgement of the head, some 40 ms on every call of the page.
  server_->set_tcp_nodelay(true);
  InstallRoutes();
}

LocalServer::~LocalServer() { Stop(); }

void LocalServer::InstallRoutes() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (GrowingThreadPool::RefusingThisRequest()) {
      res.set_header("Connection", "close");
      Answer(res, 503, {{"status", -1}, {"message", "服务器繁忙,请稍后重试"}});
      return httplib::Server::HandlerResponse::Handled;
    }
    RequestFacts facts;
    facts.path = req.path;
    facts.host = req.get_header_value("Host");
    if (req.has_header("Origin")) facts.origin = req.get_header_value("Origin");
    facts.token_header = req.get_header_value(kTokenHeader);
    facts.token_cookie = CookieValue(req.get_header_value("Cookie"), TokenCookieName(options_.port));
    facts.token_query = req.get_param_value("token");
    facts.method = req.method;
    if (CheckRequest(facts, options_.port, options_.token) == Verdict::Allow)
      return httplib::Server::HandlerResponse::Unhandled;
    spdlog::warn("[LocalServer] 拒绝请求 {} {} (Host: {})", req.method, req.path, facts.host);
    Answer(res, 403, {{"status", -1}, {"message", "禁止访问"}});
    return httplib::Server::HandlerResponse::Handled;
  });

  server_->Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("token")) {
      // Keep the token out of the address bar and history; the cookie carries it from now on.
      res.set_header("Set-Cookie",
                     TokenCookieName(options_.port) + "=" + options_.token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_redirect("/");
      return;
    }
    auto index = options_.files.find("/index.html");
    if (index == options_.files.end()) return Answer(res, 404, {{"status", -1}, {"message", "页面不存在"}});
    // The page carries this start's token: never kept, and asked again on every load. It is a
    // few hundred bytes, so it goes uncompressed rather than compressed per request.
    res.set_header("Cache-Control", "no-store");
    auto page = std::make_shared<const std::string>(WithToken(index->second.body, options_.token));
    SendStored(res, *page, index->second.content_type, page);
  });

  for (const std::string& folder : FileFolders(options_.files))
    server_->Get(LiteralPattern(folder) + "[^/]+", [this](const httplib::Request& req, httplib::Response& res) {
      auto found = options_.files.find(req.path);
      if (found == options_.files.end() || found->first == "/index.html") {
        res.status = 404;  // as a path no route takes
        return;
      }
      const StaticFile& file = found->second;
      const ContentCoding coding =
          PickCoding(req.get_header_value("Accept-Encoding"), !file.brotli.empty(), !file.gzip.empty());
      if (const char* name = CodingName(coding)) res.set_header("Content-Encoding", name);
      res.set_header("Vary", "Accept-Encoding");
      res.set_header("Cache-Control", "max-age=31536000, immutable");  // bundle names carry a hash
      SendStored(res, CodedBytes(file, coding), file.content_type);
    });

  // The body is read by hand: this httplib waits for a body that never comes when a POST carries
  // neither Content-Length nor chunked encoding (curl -X POST without data), so such a call counts
  // as an empty body.
  server_->Post(R"(/api/App/([A-Za-z0-9_]+))",
                [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read_body) {
                  std::string body;
                  if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
                    read_body([&body](const char* data, size_t length) {
                      body.append(data, length);
                      return true;
                    });
                  CallMethod(req.matches[1], body, res);
                });
}

void LocalServer::CallMethod(const std::string& name, const std::string& body, httplib::Response& res) {
  const BoundMethod* method = methods_.Find(name);
  if (!method) return Answer(res, 404, {{"status", -1}, {"message", "方法不存在: " + name}});
  auto args = ParseMethodArgs(body);
  if (!args) return Answer(res, 400, {{"status", -1}, {"message", "参数格式错误"}});
  try {
    Answer(res, 200, (*method)(*args));
  } catch (const std::exception& e) {
    // Methods answer failures as values; this is a bug, but the page still gets an answer.
    spdlog::error("[App] {} 出错: {}", name, e.what());
    Answer(res, 200, {{"status", -1}, {"message", "操作失败"}});
  }
}

bool LocalServer::Bind() { return server_->bind_to_port("127.0.0.1", options_.port); }

void LocalServer::Serve() { server_->listen_after_bind(); }

void LocalServer::Stop() {
  if (server_) server_->stop();
}

}  // namespace quvix::platform
