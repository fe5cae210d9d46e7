// What the image services may answer, and which answers carry a usable picture.
#include <gtest/gtest.h>

#include "platform/base64.h"
#include "platform/image.h"
#include "support/pictures.h"
#include "tools/image_clients/image_client.h"

namespace quvix::tools {
namespace {

// The id header is added only for a non-empty request_id, so a case that passes none answers with
// no headers at all.
platform::HttpResponse Answer(long status, std::string body, std::string request_id = "") {
  platform::HttpResponse response{status, std::move(body), {}};
  if (!request_id.empty()) response.headers.emplace_back("X-Request-Id", request_id);
  return response;
}

TEST(ImageAnswer, ProviderAnswersReadAsPictureOrReason) {
  // The inline case embeds this same PNG as Base64, so the picture that comes back can be compared
  // with it byte for byte.
  const std::string png = testing::PictureBytes(".png", 12, 7);
  const std::string b64 = platform::Base64Encode(png);
  const struct {
    const char* name;
    platform::HttpResponse response;
    std::string error;  // empty: a picture
    std::string url;
  } cases[] = {
      {"inline picture", Answer(200, R"({"created":1,"data":[{"b64_json":")" + b64 + R"("}]})", "req-9"), "", ""},
      {"picture address", Answer(200, R"({"data":[{"url":"https://cdn.example/p.png"}]})"), "",
       "https://cdn.example/p.png"},
      {"refusal", Answer(400, R"({"error":{"code":"InvalidParameter","message":"size 不支持"}})"),
       "HTTP 400: size 不支持", ""},
      {"server error page", Answer(503, "<html>503</html>"), "HTTP 503: <html>503</html>", ""},
      {"error inside a 200", Answer(200, R"({"error":{"message":"quota"}})"), "HTTP 200: quota", ""},
      {"no pictures", Answer(200, R"({"data":[]})"), "HTTP 200: 应答中没有图片", ""},
      {"empty address", Answer(200, R"({"data":[{"url":""}]})"), "HTTP 200: 应答中没有图片", ""},
      {"not JSON", Answer(200, "<html>ok</html>"), "HTTP 200: 应答不是 JSON", ""},
      {"bad Base64", Answer(200, R"({"data":[{"b64_json":"@@@"}]})"), "HTTP 200: 图片 Base64 无效", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = ReadImageAnswer(c.response);
    // A refusal must match the whole message, status prefix included. The continue matters because
    // a failed answer holds no picture or address for the checks below.
    if (!c.error.empty()) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), c.error);
      continue;
    }
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->picture_url, c.url);
    // An empty url among the accepted cases means the picture came inline. Only that case sends an
    // id, so a new inline row would also have to send req-9.
    if (c.url.empty()) {
      EXPECT_EQ(answer->picture, png);
      EXPECT_EQ(answer->request_id, "req-9");
    }
  }
}

TEST(ImageAnswer, OnlyWholePicturesDecode) {
  const std::string png = testing::PictureBytes(".png", 12, 7);
  const std::string jpeg = testing::PictureBytes(".jpg", 9, 4);
  const struct {
    const char* name;
    std::string bytes;
    int width;  // 0: refused
  } cases[] = {
      {"png", png, 12},
      {"jpeg", jpeg, 9},
      {"png cut in half", png.substr(0, png.size() / 2), 0},
      {"jpeg cut short", jpeg.substr(0, jpeg.size() - 40), 0},
      {"text", "not a picture", 0},
      {"nothing", "", 0},
  };
  for (const auto& c : cases) {
    auto size = platform::DecodePicture(c.bytes);
    // The width doubles as the verdict: 12 and 9 must decode, 0 must fail. The size is read only
    // after success, since a refused picture has none.
    EXPECT_EQ(size.ok(), c.width > 0) << c.name;
    if (size.ok()) {
      EXPECT_EQ(size->width, c.width) << c.name;
    }
  }
}

// A decoder's error must never be lost between threads: such a picture passed about one time in
// twenty when libvips ran an operation on several.
TEST(ImageAnswer, APictureCutShortIsRefusedEveryTime) {
  const std::string png = testing::PictureBytes(".png", 64, 48);
  const std::string cut = png.substr(0, png.size() / 2);
  int decoded = 0;
  // Each ok() adds 0 or 1, so the sum counts wrongly accepted pictures. At one slip in twenty, 300
  // tries would all miss it with a chance of 0.95^300, about two in ten million.
  for (int i = 0; i < 300; ++i) decoded += platform::DecodePicture(std::string(cut)).ok();
  EXPECT_EQ(decoded, 0);
}

TEST(ImageAnswer, Base64RoundTrips) {
  // Lengths 0 to 3 meet every padding form: "a" gives YQ==, "ab" gives YWI=, three bytes give
  // none. The explicit length 3 keeps the leading NUL byte, which would otherwise end the literal.
  for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"), std::string("\0\xff\x10", 3)})
    EXPECT_EQ(*platform::Base64Decode(platform::Base64Encode(bytes)), bytes);
  // A line break inside the text is skipped, but a character after the closing padding makes the
  // whole input invalid.
  EXPECT_EQ(*platform::Base64Decode("aGVs\nbG8="), "hello");
  EXPECT_FALSE(platform::Base64Decode("aGVsbG8=x").ok());
}

}  // namespace
}  // namespace quvix::tools
