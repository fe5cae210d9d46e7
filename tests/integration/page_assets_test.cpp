// The page's files as the browser gets them: the stored compressed bytes chosen by Accept-Encoding,
// the same file after decoding, and the guard in front of all of it.
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "integration/server_process.h"
#include "main/ui_assets.h"

namespace quvix::testing {
namespace {

// The port is also part of the token cookie's name, and the wrong-cookie case in the last test
// spells it out as 28891, so the two have to change together.
constexpr int kPort = 28891;
const ServerConfig kOwnPort{.redis_db = 3, .sseport = kPort};

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// A GET with exactly the headers given: httplib's client would add an Accept-Encoding of its own.
std::optional<RawResponse> RawGet(const std::string& path, const std::string& extra_headers) {
  const std::string raw = RawExchange(kPort,
                                      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(kPort) + "\r\n" +
                                          extra_headers + "Connection: close\r\n\r\n",
                                      5);
  const size_t head_end = raw.find("\r\n\r\n");
  // A status line such as "HTTP/1.1 200" has 12 characters with the code at index 9; a shorter
  // answer, or one with no blank line after its headers, counts as no response.
  if (head_end == std::string::npos || raw.size() < 12) return std::nullopt;
  RawResponse out;
  out.status = std::stoi(raw.substr(9, 3));
  // Starts after the status line. head_end is the line break of the last header, so each header
  // line, the last included, finds its end.
  for (size_t pos = raw.find("\r\n") + 2; pos < head_end;) {
    const size_t end = raw.find("\r\n", pos);
    const std::string line = raw.substr(pos, end - pos);
    const size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    pos = end + 2;
  }
  out.body = raw.substr(head_end + 4);
  return out;
}

std::optional<std::string> Gunzip(const std::string& packed, size_t expected_size) {
  // One byte more than the file, so output that is too long shows. For 100 expected bytes, a
  // stream of 101 comes back as 101 and fails the caller's comparison; a longer one runs out of
  // room before its end and gives nullopt.
  std::string out(expected_size + 1, '\0');
  z_stream z{};
  // 15 is zlib's largest window; adding 16 makes it take the gzip format only, so zlib-wrapped or
  // raw deflate data is refused.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return result == Z_STREAM_END ? std::optional(out) : std::nullopt;
}

std::optional<std::string> Unbrotli(const std::string& packed, size_t expected_size) {
  std::string out(expected_size + 1, '\0');
  size_t size = out.size();
  // size goes in as the room in out and comes back as the decoded length.
  if (BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
    return std::nullopt;
  out.resize(size);
  return out;
}

// One server process is started for the whole suite and shared through the statics. The tests only
// send it GETs, so they do not depend on each other's order.
class PageAssets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ServerProcess("3", kOwnPort);
    ASSERT_TRUE(server_->WaitUntilServing(kPort)) << server_->Output();
    // Built once the server is serving, because the token comes from it. It is a whole header line
    // with its line break, so other headers can be joined to it.
    cookie_ = "Cookie: " + std::string("quvix_token_") + std::to_string(kPort) + "=" + server_->Token() + "\r\n";
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static ServerProcess* server_;
  static std::string cookie_;
};
ServerProcess* PageAssets::server_ = nullptr;
std::string PageAssets::cookie_;

TEST_F(PageAssets, EveryFileInEveryEncodingDecodesToItsBytes) {
  const struct {
    const char* name;
    const char* accept;                   // nullptr: no Accept-Encoding at all
    std::vector<std::string> preference;  // the stored forms taken, best first
  } cases[] = {
      {"none", nullptr, {}},
      {"gzip", "gzip", {"gzip"}},
      {"br", "br", {"br"}},
      {"both, as browsers send it", "gzip, deflate, br, zstd", {"br", "gzip"}},
      {"brotli refused", "br;q=0, gzip", {"gzip"}},
      {"both refused", "gzip;q=0, br;q=0", {}},
  };
  const auto files = app::UiFiles();
  size_t compressed = 0;
  for (const auto& [path, file] : files) {
    // The page is left out: it is served at "/", and its file name answers 404, as the next test
    // checks.
    if (path == "/index.html") continue;
    compressed += !file.brotli.empty();
    for (const auto& c : cases) {
      SCOPED_TRACE(path + " / " + c.name);
      const std::string accept = c.accept ? std::string("Accept-Encoding: ") + c.accept + "\r\n" : "";
      auto res = RawGet(path, cookie_ + accept);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->headers["content-type"], file.content_type);
      EXPECT_EQ(res->headers["vary"], "Accept-Encoding");
      EXPECT_EQ(res->headers["cache-control"], "max-age=31536000, immutable");
      // A form that compressing would not have shrunk is not stored: the next one taken comes, or
      // the file as it is.
      std::string coding;
      // For "gzip, deflate, br, zstd" br is tried first although the header names gzip before it;
      // a file with an empty brotli form and a stored gzip one is then expected as gzip.
      for (const std::string& form : c.preference)
        if (!(form == "br" ? file.brotli : file.gzip).empty()) {
          coding = form;
          break;
        }
      // Looking up an absent header here yields an empty string, which matches the empty coding
      // expected when the file goes out as it is.
      EXPECT_EQ(res->headers["content-encoding"], coding);
      std::optional<std::string> decoded = res->body;
      if (coding == "br") {
        EXPECT_EQ(res->body, file.brotli);  // the build's bytes, not compressed again
        decoded = Unbrotli(res->body, file.body.size());
      } else if (coding == "gzip") {
        EXPECT_EQ(res->body, file.gzip);
        decoded = Gunzip(res->body, file.body.size());
      }
      ASSERT_TRUE(decoded);
      // Compared as a bool so that a mismatch prints the two sizes and not two whole files.
      EXPECT_TRUE(*decoded == file.body) << "decoded " << decoded->size() << " bytes of " << file.body.size();
    }
  }
  // Without this, a build with no Brotli forms would pass on gzip or plain bytes alone.
  EXPECT_GT(compressed, 0u) << "the build stored no compressed files";
}

// The files share one route per folder: a name the build did not make is not found, and the page
// itself is only served at "/", with its token.
TEST_F(PageAssets, OnlyTheBuildsFilesAreFound) {
  const auto files = app::UiFiles();
  const std::string script = files.begin()->first;
  // Keeps the trailing slash: for /assets/x.js the folder is /assets/ and the rest of the path is
  // x.js.
  const std::string folder = script.substr(0, script.rfind('/') + 1);
  const struct {
    const char* name;
    std::string path;
    int status;
  } cases[] = {
      {"a file of the build", script, 200},
      {"a name the build did not make", folder + "missing-0000.js", 404},
      {"a file's name with more after it", script + "x", 404},
      {"a folder below the files", folder + "deeper/" + script.substr(folder.size()), 404},
      {"the page by its file name", "/index.html", 404},
  };
  for (const auto& c : cases) {
    // The cookie is sent in each case, so a 404 comes from the path and not from the guard.
    auto res = RawGet(c.path, cookie_);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    if (c.status == 404) {
      EXPECT_TRUE(res->body.empty()) << c.name;
    }
  }
}

TEST_F(PageAssets, ThePageIsNeverKeptAndAlwaysPlain) {
  // The second round offers gzip and br, and the page must still come without a content-encoding,
  // so the token's meta tag can be searched for in the body as received.
  for (const char* accept : {"", "Accept-Encoding: gzip, deflate, br\r\n"}) {
    auto res = RawGet("/", cookie_ + accept);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->headers["cache-control"], "no-store");
    EXPECT_EQ(res->headers.count("content-encoding"), 0u);
    EXPECT_NE(res->body.find("<meta name=\"quvix-token\" content=\"" + server_->Token() + "\">"), std::string::npos);
  }
}

TEST_F(PageAssets, FilesAndTheStreamStayBehindTheGuard) {
  const auto files = app::UiFiles();
  const std::string script = files.begin()->first;  // a hashed file under /assets/
  ASSERT_NE(script, "/index.html");
  const std::string token = server_->Token();
  // The foreign-origin cases carry the right token, in the cookie for the file and in the query
  // for the stream, so the Origin header alone must bring the 403.
  const struct {
    const char* name;
    std::string path;
    std::string headers;
    int status;
  } cases[] = {
      {"file without token", script, "Accept-Encoding: br\r\n", 403},
      {"file with a wrong cookie", script, "Cookie: quvix_token_28891=x\r\n", 403},
      {"file from a foreign origin", script, cookie_ + "Origin: http://evil.example\r\n", 403},
      {"file with the cookie", script, cookie_, 200},
      {"page without token", "/", "", 403},
      {"stream without token", "/subscribe/sysenv", "", 403},
      {"stream from a foreign origin", "/subscribe/sysenv?token=" + token, "Origin: http://evil.example\r\n", 403},
  };
  for (const auto& c : cases) {
    auto res = RawGet(c.path, c.headers);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    if (c.status == 403) {
      EXPECT_EQ(res->headers.count("content-encoding"), 0u) << c.name;
    }
  }
}

}  // namespace
}  // namespace quvix::testing
