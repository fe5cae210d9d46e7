/*
 * Checks the local server's guard against unwanted requests, its choice of a stored compressed
 * form, its reading of method arguments and its hold on a port. The first three are plain
 * functions tested from values, with no socket open; only the last test binds real ports.
 * CheckRequest decides from the facts of a request, the port and the token alone, so a new rule is
 * tested by adding a row.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/http_server.h"
#include "support/free_port.h"

namespace quvix::platform {
namespace {

constexpr int kPort = 8891;
constexpr const char* kToken = "t0k3n";

// Facts of an API call with the token in its header; the two empty texts are the cookie token and
// the query token, and the method is left at its default.
RequestFacts Api(std::string host, std::optional<std::string> origin, std::string token) {
  return {"/api/App/GetHidenStatus", std::move(host), std::move(origin), std::move(token), "", ""};
}

TEST(LocalServerGuard, Table) {
  const struct {
    const char* name;
    RequestFacts facts;
    Verdict verdict;
  } cases[] = {
      {"api with token", Api("127.0.0.1:8891", std::nullopt, kToken), Verdict::Allow},
      {"api via localhost, own origin", Api("localhost:8891", "http://localhost:8891", kToken), Verdict::Allow},
      {"api without token", Api("127.0.0.1:8891", std::nullopt, ""), Verdict::Forbid},
      {"api wrong token", Api("127.0.0.1:8891", std::nullopt, "t0k3m"), Verdict::Forbid},
      {"api foreign host (rebinding)", Api("evil.example:8891", std::nullopt, kToken), Verdict::Forbid},
      {"api other port", Api("127.0.0.1:8892", std::nullopt, kToken), Verdict::Forbid},
      {"api host without port", Api("127.0.0.1", std::nullopt, kToken), Verdict::Forbid},
      {"api foreign origin", Api("127.0.0.1:8891", "http://evil.example", kToken), Verdict::Forbid},
      {"api null origin", Api("127.0.0.1:8891", "null", kToken), Verdict::Forbid},
      {"api cookie alone is not enough",
       {"/api/App/X", "127.0.0.1:8891", std::nullopt, "", kToken, ""},
       Verdict::Forbid},
      {"page with query token", {"/", "127.0.0.1:8891", std::nullopt, "", "", kToken}, Verdict::Allow},
      {"page with cookie", {"/", "127.0.0.1:8891", std::nullopt, "", kToken, ""}, Verdict::Allow},
      {"page without token", {"/", "127.0.0.1:8891", std::nullopt, "", "", ""}, Verdict::Forbid},
      {"page foreign host", {"/", "evil:8891", std::nullopt, "", kToken, ""}, Verdict::Forbid},
      {"events with the page's cookie",
       {"/subscribe/sysenv", "127.0.0.1:8891", std::nullopt, "", kToken, ""},
       Verdict::Allow},
      {"events from our page, origin sent",
       {"/subscribe/sysenv", "127.0.0.1:8891", "http://127.0.0.1:8891", "", kToken, ""},
       Verdict::Allow},
      {"events with the token header (scripts)",
       {"/subscribe/sysenv", "127.0.0.1:8891", std::nullopt, kToken, "", ""},
       Verdict::Allow},
      {"events with the query token",
       {"/subscribe/sysenv", "localhost:8891", std::nullopt, "", "", kToken},
       Verdict::Allow},
      {"events without token", {"/subscribe/sysenv", "127.0.0.1:8891", std::nullopt, "", "", ""}, Verdict::Forbid},
      {"events wrong cookie", {"/subscribe/sysenv", "127.0.0.1:8891", std::nullopt, "", "t0k3m", ""}, Verdict::Forbid},
      {"events from another site, token known",
       {"/subscribe/sysenv", "127.0.0.1:8891", "http://x", "", "", kToken},
       Verdict::Forbid},
      {"events from our other port",
       {"/subscribe/sysenv", "127.0.0.1:8891", "http://127.0.0.1:8892", "", kToken, ""},
       Verdict::Forbid},
      {"events foreign host", {"/subscribe/sysenv", "evil:8891", std::nullopt, "", kToken, ""}, Verdict::Forbid},
      {"events pre-flight needs only our host",
       {"/subscribe/sysenv", "127.0.0.1:8891", "http://x", "", "", "", "OPTIONS"},
       Verdict::Allow},
      {"events pre-flight foreign host",
       {"/subscribe/sysenv", "evil:8891", "http://x", "", "", "", "OPTIONS"},
       Verdict::Forbid},
      {"picture with the token header",
       {"/api/image/7/thumb", "127.0.0.1:8891", std::nullopt, kToken, "", ""},
       Verdict::Allow},
      {"picture with the cookie alone",
       {"/api/image/7/thumb", "127.0.0.1:8891", std::nullopt, "", kToken, ""},
       Verdict::Forbid},
      {"picture with the query token",
       {"/api/image/7/thumb", "127.0.0.1:8891", std::nullopt, "", "", kToken},
       Verdict::Forbid},
      {"api pre-flight is not let through",
       {"/api/App/X", "127.0.0.1:8891", "http://x", "", "", "", "OPTIONS"},
       Verdict::Forbid},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckRequest(c.facts, kPort, kToken), c.verdict) << c.name;
}

// The highest q wins and brotli wins a tie, so gzip;q=1, br;q=0.5 gives gzip and equal values give
// brotli. q=0 rules a form out, and * speaks only for forms not named: br;q=0, * gives gzip. Names
// match whole and in either case, so gzipped is not gzip. A form that is not stored is passed
// over, down to identity.
TEST(StoredCoding, AcceptEncodingPicksAStoredForm) {
  constexpr auto B = ContentCoding::Brotli, G = ContentCoding::Gzip, I = ContentCoding::Identity;
  const struct {
    const char* accept;
    bool has_brotli, has_gzip;
    ContentCoding coding;
  } cases[] = {
      {"", true, true, I},
      {"identity", true, true, I},
      {"gzip", true, true, G},
      {"br", true, true, B},
      {"gzip, deflate, br, zstd", true, true, B},
      {"GZIP", true, true, G},
      {"x-gzip", true, true, G},
      {"br;q=0, gzip", true, true, G},
      {"br; q=0 , gzip", true, true, G},
      {"gzip;q=0, br;q=0", true, true, I},
      {"gzip;q=1, br;q=0.5", true, true, G},
      {"gzip;q=0.5, br;q=0.5", true, true, B},
      {"*", true, true, B},
      {"*;q=0", true, true, I},
      {"br;q=0, *", true, true, G},
      {"gzip;q=0.001", true, true, G},
      {"brotli, gzipped", true, true, I},
      {"br", false, true, I},
      {"gzip, br", false, true, G},
      {"gzip, br", true, false, B},
      {"gzip", true, false, I},
      {"gzip, br", false, false, I},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PickCoding(c.accept, c.has_brotli, c.has_gzip), c.coding)
        << '"' << c.accept << "\" brotli " << c.has_brotli << " gzip " << c.has_gzip;
}

TEST(MethodArgs, BodiesBecomeTextMaps) {
  // Empty text and null count as no arguments, a map with no entries, unlike the bad bodies below,
  // which give no map at all.
  EXPECT_EQ(ParseMethodArgs("")->size(), 0u);
  EXPECT_EQ(ParseMethodArgs("{}")->size(), 0u);
  EXPECT_EQ(ParseMethodArgs("null")->size(), 0u);
  auto args = ParseMethodArgs(R"({"sqlQuery":"SELECT 1","currentPage":"2","n":5,"flag":true,"none":null})");
  ASSERT_TRUE(args);
  EXPECT_EQ(args->at("sqlQuery"), "SELECT 1");
  EXPECT_EQ(args->at("currentPage"), "2");
  // Values that are not text arrive as their JSON text, 5 and true; null arrives as empty text.
  EXPECT_EQ(args->at("n"), "5");
  EXPECT_EQ(args->at("flag"), "true");
  EXPECT_EQ(args->at("none"), "");
  for (const char* bad : {"[1,2]", "\"text\"", "{not json", "42"}) EXPECT_FALSE(ParseMethodArgs(bad)) << bad;
}

}  // namespace
}  // namespace quvix::platform

namespace quvix::platform {
namespace {

// A listener on the page's port that is not this server would silently take part of its requests,
// whichever of the two came first.
TEST(LocalServerPort, APortIsNeverSharedWithAnotherListener) {
  MethodRegistry methods;
  {
    // The inner block frees this port again before the second half, which tries the opposite
    // order.
    httplib::Server other;  // the library's defaults, as another local program would have them
    // Any free port, held for as long as other lives, so late must find it taken.
    const int taken = other.bind_to_any_port("127.0.0.1");
    ASSERT_GT(taken, 0);
    LocalServer late({taken, kToken, {}}, methods);
    EXPECT_FALSE(late.Bind());
  }
  const int port = testing::FreeLocalPort();
  LocalServer first({port, kToken, {}}, methods);
  // first stays bound to the end of the test; it need not serve requests to keep the port.
  ASSERT_TRUE(first.Bind());
  httplib::Server other;
  EXPECT_FALSE(other.bind_to_port("127.0.0.1", port));
}

}  // namespace
}  // namespace quvix::platform
