// Outbound answers are bounded by what reaches us after decoding, whatever the peer declares.
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "http/multipart.h"

namespace quvix::platform {
namespace {

constexpr size_t kOver = kDefaultMaxResponseBytes + (1u << 20);

std::string Gzip(const std::string& plain) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);  // 31: gzip framing
  std::string packed(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  return packed;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/sized/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'a'), "application/octet-stream");
    });
    // A few KB on the wire, 33 MiB once inflated.
    static const std::string bomb = Gzip(std::string(kOver, ' '));
    server_.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(bomb, "application/octet-stream");
    });
    // No length announced; it streams until the reader goes away.
    server_.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        const std::string block(1u << 20, 'x');
        return sink.write(block.data(), block.size());
      });
    });
    // The client's port tells one connection from another.
    server_.Post("/peer", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    server_.Get("/accept", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Accept-Encoding"), "text/plain");
    });
    // The parts as a multipart parser other than ours reads them.
    server_.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
      form_ = req.files;
      res.set_content(req.get_header_value("Content-Type"), "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }
  Result<HttpResponse> Get(const std::string& path, size_t limit = kDefaultMaxResponseBytes) {
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port_) + path;
    request.max_response_bytes = limit;
    return Perform(request);
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  httplib::MultipartFormDataMap form_;
};

TEST_F(HttpClientTest, AnswersPastTheLimitAreRefused) {
  const struct {
    const char* name;
    std::string path;
    size_t limit;
  } cases[] = {
      {"declared length over 32 MiB", "/sized/" + std::to_string(kOver), kDefaultMaxResponseBytes},
      {"small gzip body inflating past 32 MiB", "/bomb", kDefaultMaxResponseBytes},
      {"chunked without an end", "/endless", kDefaultMaxResponseBytes},
      {"one byte over a caller's own limit", "/sized/1025", 1024},
  };
  for (const auto& c : cases) {
    auto answer = Get(c.path, c.limit);
    ASSERT_FALSE(answer.ok()) << c.name;
    EXPECT_NE(answer.error().find("响应超过"), std::string::npos) << c.name << ": " << answer.error();
  }
}

TEST_F(HttpClientTest, AnswersUpToTheLimitArrive) {
  auto exact = Get("/sized/1024", 1024);
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact->status, 200);
  EXPECT_EQ(exact->body.size(), 1024u);
}

// Photo uploads go out one after another on the thread's open connection; every other request
// (an ERP post above all) gets a connection of its own, so libcurl never sends it a second time
// on a connection the peer dropped.
TEST_F(HttpClientTest, OnlyUploadsKeepTheirConnection) {
  for (const bool reuse : {true, false}) {
    std::set<std::string> ports;
    for (int i = 0; i < 3; ++i) {
      HttpRequest request;
      request.method = "POST";
      request.url = "http://127.0.0.1:" + std::to_string(port_) + "/peer";
      request.body = "x";
      request.reuse_connection = reuse;
      auto answer = Perform(request);
      ASSERT_TRUE(answer.ok()) << answer.error();
      ports.insert(answer->body);
    }
    EXPECT_EQ(ports.size(), reuse ? 1u : 3u) << (reuse ? "kept" : "own connection");
  }
}

// Uploads, whose answers are tiny, do not ask for compression; everything else does.
TEST_F(HttpClientTest, CompressionIsAskedForUnlessTheRequestDeclines) {
  for (const bool accept : {true, false}) {
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port_) + "/accept";
    request.accept_compressed = accept;
    auto answer = Perform(request);
    ASSERT_TRUE(answer.ok()) << answer.error();
    if (accept) EXPECT_NE(answer->body.find("gzip"), std::string::npos) << answer->body;
    else EXPECT_EQ(answer->body, "");
  }
}

// A peer that takes the request and hangs up without answering.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int peer = accept(fd_, nullptr, nullptr);
      if (peer < 0) return;
      char buffer[4096];
      (void)read(peer, buffer, sizeof buffer);
      close(peer);
    });
  }
  ~SilentPeer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A port nobody listens on: bound for a moment, then released.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Only a failure after some of the request left may have had an effect at the peer.
TEST(HttpFailureKind, ToldByWhetherTheRequestLeft) {
  SilentPeer silent;
  const struct {
    const char* name;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    ErrorKind kind;
  } cases[] = {
      {"connection refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", {}, ErrorKind::Transient},
      {"name that does not resolve", "http://erp.invalid/x", {}, ErrorKind::Transient},
      {"header refused before sending",
       "http://127.0.0.1:" + std::to_string(silent.port()) + "/x",
       {{"Cookie", "a\r\nX-Evil: 1"}},
       ErrorKind::InvalidInput},
      {"peer hangs up after the request",
       "http://127.0.0.1:" + std::to_string(silent.port()) + "/x",
       {},
       ErrorKind::OutcomeUnknown},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.method = "POST";
    request.url = c.url;
    request.headers = c.headers;
    request.body = "listing";
    request.connect_timeout_s = 2;
    request.timeout_s = 3;
    auto response = Perform(request);
    ASSERT_FALSE(response.ok()) << c.name;
    EXPECT_EQ(response.kind(), c.kind) << c.name << ": " << response.error();
  }
}

// A photo's bytes may hold anything, a line that looks like a boundary too; names with quotes or
// line breaks are escaped as browsers do, so they cannot add a header to their part.
TEST_F(HttpClientTest, FormPartsArriveAsTheyWereSent) {
  const std::string photo =
      std::string("\xFF\xD8\xFF\0\r\n--\r\n------------------------0\r\n", 34) + std::string(70000, 'j');
  HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(port_) + "/form";
  request.multipart = {{"token", "abc", "", ""},
                       {"file", photo, "照片 \"1\".jpg", "application/octet-stream"},
                       {"op\r\nX-Evil: 1", "3", "", ""},
                       {"empty", "", "", ""}};
  auto answer = Perform(request);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer->body.starts_with("multipart/form-data; boundary=")) << answer->body;
  const struct {
    const char* name;
    std::string content, filename, content_type;
  } expected[] = {
      {"token", "abc", "", ""},
      {"file", photo, "照片 %221%22.jpg", "application/octet-stream"},
      {"op%0D%0AX-Evil: 1", "3", "", ""},
      {"empty", "", "", ""},
  };
  ASSERT_EQ(form_.size(), std::size(expected));
  for (const auto& part : expected) {
    SCOPED_TRACE(part.name);
    auto found = form_.find(part.name);
    ASSERT_NE(found, form_.end());
    EXPECT_EQ(found->second.content, part.content);
    EXPECT_EQ(found->second.filename, part.filename);
    EXPECT_EQ(found->second.content_type, part.content_type);
  }
}

TEST(EncodeMultipart, ABoundaryFoundInThePartsIsNeverUsed) {
  const struct {
    const char* name;
    MultipartField field;
  } cases[] = {
      {"in the content", {"file", "x\r\n--AAAA\r\ny", "a.jpg", "image/jpeg"}},
      {"in the file name", {"file", "x", "AAAA.jpg", "image/jpeg"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> offered = {"BBBB", "AAAA"};
    const MultipartBody body = EncodeMultipart({c.field}, [&] {
      std::string next = offered.back();
      offered.pop_back();
      return next;
    });
    EXPECT_EQ(body.content_type, "multipart/form-data; boundary=BBBB") << c.name;
    EXPECT_TRUE(body.bytes.starts_with("--BBBB\r\n")) << c.name;
    EXPECT_TRUE(body.bytes.ends_with("\r\n--BBBB--\r\n")) << c.name;
  }
}

// Form bodies as the ERP reads them: only RFC 3986 unreserved characters pass as they are.
TEST(FormEncode, EscapesEverythingButTheUnreservedSet) {
  const struct {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
  } cases[] = {
      {{}, ""},
      {{{"a", "Az09-._~"}}, "a=Az09-._~"},
      {{{"q", "a b&c=d+e/f?g%h"}}, "q=a%20b%26c%3Dd%2Be%2Ff%3Fg%25h"},
      {{{"标题", "中"}}, "%E6%A0%87%E9%A2%98=%E4%B8%AD"},
      {{{"a", ""}, {"b", "1"}}, "a=&b=1"},
      {{{"nul", std::string("x\0y", 3)}}, "nul=x%00y"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormEncode(c.fields), c.body);
}

}  // namespace
}  // namespace quvix::platform
