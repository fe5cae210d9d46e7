#pragma once
// The one local HTTP server: the page, the bound methods (POST /api/App/<Method>) and any extra
// routes (the event stream). Guarded like a local notebook server: loopback only, a per-start
// token, and Host/Origin checks against DNS rebinding and cross-site calls.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace quvix::platform {

using MethodArgs = std::map<std::string, std::string>;
using BoundMethod = std::function<nlohmann::ordered_json(const MethodArgs&)>;

class MethodRegistry {
 public:
  void Add(std::string name, BoundMethod method);
  const BoundMethod* Find(std::string_view name) const;

 private:
  std::map<std::string, BoundMethod, std::less<>> methods_;
};

// What the guard looks at in a request.
struct RequestFacts {
  std::string path;
  std::string host;
  std::optional<std::string> origin;
  std::string token_header;
  std::string token_cookie;
  std::string token_query;
  std::string method = "GET";
};

enum class Verdict { Allow, Forbid };

// The guard, pure. Everything needs our Host and, when an Origin is sent, our Origin. The API
// needs the token header (a cookie alone would let any form post in); the page and the event
// stream take the token from the address, the page's cookie or the header. The stream's CORS
// pre-flight carries no cookie and returns no data, so our Host is enough for it.
Verdict CheckRequest(const RequestFacts& facts, int port, std::string_view token);

// Cookies do not tell ports apart: each instance names its own, so two copies on one machine do
// not overwrite each other's token.
std::string TokenCookieName(int port);

// An argument map from a request body: a JSON object whose values are texts ("" and {} alike).
std::optional<MethodArgs> ParseMethodArgs(std::string_view body);

// A file served from memory (the interface bundle is compiled into the program).
struct StaticFile {
  std::string content_type;
  // Points into the program's read-only data: nothing is copied or paged in until it is served.
  std::string_view body;
  // The same bytes compressed at build time; empty when compressing did not make them smaller.
  std::string_view brotli;
  std::string_view gzip;
};

enum class ContentCoding { Identity, Gzip, Brotli };

// The stored coding to send for an Accept-Encoding header: the one with the highest q-value among
// those we have (brotli on a tie, being smaller); q=0 refuses a coding, "*" stands for any not named.
ContentCoding PickCoding(std::string_view accept_encoding, bool has_brotli, bool has_gzip);

struct LocalServerOptions {
  int port = 8891;
  std::string token;
  // Path → file. "/index.html" is also served at "/", with the token added for the page's calls.
  std::map<std::string, StaticFile> files;
  size_t threads = 32;  // an open event stream holds one; the hub caps how many are open
};

class LocalServer {
 public:
  LocalServer(LocalServerOptions options, const MethodRegistry& methods);
  ~LocalServer();

  httplib::Server& routes() { return *server_; }
  // Binds 127.0.0.1:port; false when the port cannot be bound.
  bool Bind();
  // Serves until Stop(); call after Bind().
  void Serve();
  void Stop();

 private:
  void InstallRoutes();
  void CallMethod(const std::string& name, const std::string& body, httplib::Response& res);

  LocalServerOptions options_;
  const MethodRegistry& methods_;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace quvix::platform
