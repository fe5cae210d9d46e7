// The album page as the clean-up reads it: real-looking markup, broken markup, and pages that
// are not the album at all must never be taken for an empty album.
#include <gtest/gtest.h>
#include "support/build_paths.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/html.h"
#include "tools/album_page.h"

namespace quvix::tools {
namespace {

// The origins end in a slash, so the addresses left after cutting them start without one.
const std::vector<std::string> kOrigins = {"https://img.album.example/", "https://files.album.example/"};

// Reads from the source tree, so the working directory does not matter. A missing file gives an
// empty string, which the parser refuses as an empty body, so a lost album fixture cannot pass for
// an empty album.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(testing::SourceDir()) / "tests/fixtures/album" / name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using Pictures = std::vector<std::pair<std::string, std::string>>;

// The error field decides what is compared: nullptr means success and the pictures must match in
// order, otherwise pictures is ignored and the message must begin with the given text.
struct PageCase {
  const char* name;
  std::string html;
  Pictures pictures;  // expected on success
  const char* error;  // expected error start, or nullptr
};

// An empty album and a foreign page both hold no pictures, so the cases tell them apart: the page
// with an empty picture list succeeds with nothing, while a login form, a 404 page, JSON and an
// empty body are errors. Where two origins are nested in one address both are cut, leaving c.jpg.
TEST(AlbumPage, ReadsPicturesOrRefusesPagesThatAreNotTheAlbum) {
  const PageCase cases[] = {
      {"real-looking page; boxes without id or picture are left out, decoys ignored",
       Fixture("album_page.html"),
       {{"10001", "dxm-7.jpg"}, {"10002", "2026/12/15/dxm-8.png?x=1"}},
       nullptr},
      {"broken markup: unclosed boxes and attributes without quotes",
       "<html><title>相册</title><div class=tuiImageEditorBox><input name=isSel value=5>"
       "<img class='img-rounded tuiImageBox' src=https://img.album.example/a.jpg>"
       "<div class=\"tuiImageEditorBox\"><input name='isSel' value='6'><img class=\"tuiImageBox img-rounded\" "
       "src=\"https://img.album.example/b.jpg\"",
       {{"5", "a.jpg"}, {"6", "b.jpg"}},
       nullptr},
      {"origin cut wherever it occurs",
       "<div class='tuiImageEditorBox'><input name='isSel' value='7'><img class='img-rounded tuiImageBox' "
       "src='https://files.album.example/https://img.album.example/c.jpg'></div>",
       {{"7", "c.jpg"}},
       nullptr},
      {"empty album",
       "<html><head><title>图片空间</title></head><body><div class='tuiImageEditorList'></div></body></html>",
       {},
       nullptr},
      {"login form of an expired cookie", Fixture("login_page.html"), {}, kAlbumLoginPage},
      {"login form without a title",
       "<form action='/user/Login.htm'><input name='account'></form>",
       {},
       kAlbumLoginPage},
      {"error page",
       "<html><head><title>404 Not Found</title></head><body><h1>404 Not Found</h1></body></html>",
       {},
       kAlbumNotAlbum},
      {"not HTML at all", "{\"code\":-1,\"msg\":\"未登录\"}", {}, kAlbumNotAlbum},
      {"empty body", "", {}, "HTML 内容为空"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseAlbumPage(c.html, kOrigins);
    if (c.error) {
      ASSERT_FALSE(parsed.ok()) << c.name;
      // rfind with position 0 can match only at the start, so this is a prefix test that lets the
      // message carry details after the fixed text.
      EXPECT_EQ(parsed.error().rfind(c.error, 0), 0u) << c.name << ": " << parsed.error();
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
    Pictures got;
    for (const auto& p : *parsed) got.emplace_back(p.id, p.address);
    EXPECT_EQ(got, c.pictures) << c.name;
  }
}

// The first and third paragraphs match, as order and extra spaces in the class attribute do not
// matter. The name ab contains both letters but is one class, the fourth paragraph has none, and 5
// sits in a span.
TEST(Html, ClassSelectorMatchesWholeClassNamesOnly) {
  auto doc = platform::HtmlDocument::Parse(
      "<p class='a b'>1</p><p class='ab'>2</p><p class=' b  a '>3</p><p>4</p><span class='a b'>5</span>");
  ASSERT_TRUE(doc.ok());
  std::string texts;
  for (const auto& node : doc->Select(platform::XPathWithClasses("//", "p", {"a", "b"}))) texts += node.Text();
  EXPECT_EQ(texts, "13");
  EXPECT_TRUE(doc->Select("//p[").empty());  // a broken expression matches nothing
}

}  // namespace
}  // namespace quvix::tools
