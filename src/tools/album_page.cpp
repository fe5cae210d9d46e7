// The ERP album page read as data: each picture's album id and address, or a clear error when the
// page is not the album at all (the login form of an expired cookie, an error page).
#include "tools/album_page.h"

#include "platform/html.h"

namespace quvix::tools {

namespace {

using platform::XPathWithClasses;

void RemoveAll(std::string& text, const std::string& part) {
  if (part.empty()) return;
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

std::string FirstAttr(const platform::HtmlNode& box, const std::string& xpath, std::string_view attr) {
  auto found = box.Select(xpath);
  return found.empty() ? std::string() : found.front().Attr(attr);
}

bool IsLoginPage(const platform::HtmlDocument& doc) {
  return !doc.Select("//input[@type='password' or @name='password']").empty() ||
         !doc.Select("//form[contains(translate(@action, 'LOGIN', 'login'), 'login')]").empty();
}

// An album with no pictures still shows its editor frame and its title.
bool IsEmptyAlbum(const platform::HtmlDocument& doc) {
  const std::string title = doc.Title();
  return !doc.Select("//*[contains(@class, 'tuiImageEditor')]").empty() || title.find("相册") != std::string::npos ||
         title.find("图片空间") != std::string::npos;
}

}  // namespace

Result<std::vector<AlbumPicture>> ParseAlbumPage(std::string_view html, const std::vector<std::string>& origins) {
  auto doc = platform::HtmlDocument::Parse(html);
  if (!doc) return doc.failure();
  if (IsLoginPage(*doc)) return Fail(kAlbumLoginPage);
  static const std::string box_xpath = XPathWithClasses("//", "div", {"tuiImageEditorBox"});
  static const std::string image_xpath = XPathWithClasses(".//", "img", {"img-rounded", "tuiImageBox"});
  auto boxes = doc->Select(box_xpath);
  if (boxes.empty() && !IsEmptyAlbum(*doc)) {
    const std::string title = doc->Title();
    return Fail(std::string(kAlbumNotAlbum) + (title.empty() ? "" : ": " + title));
  }
  std::vector<AlbumPicture> pictures;
  for (const auto& box : boxes) {
    AlbumPicture picture{FirstAttr(box, ".//input[@name='isSel']", "value"), FirstAttr(box, image_xpath, "src")};
    for (const auto& origin : origins) RemoveAll(picture.address, origin);
    if (!picture.id.empty() && !picture.address.empty()) pictures.push_back(std::move(picture));
  }
  return pictures;
}

}  // namespace quvix::tools
