#pragma once
// HTML pages read the way a browser would: broken markup is repaired instead of refused, and
// elements are found with XPath. Pages come from outside services, so nothing is fetched while
// parsing.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

struct _xmlDoc;
struct _xmlNode;

namespace quvix::platform {

// An element of a parsed document; valid while its document lives (moving the document is fine).
class HtmlNode {
 public:
  std::string Attr(std::string_view name) const;  // empty when absent
  std::string Text() const;                       // all text inside, as is
  std::string Name() const;
  // Elements matched by an XPath taken relative to this one (".//img", "./input").
  std::vector<HtmlNode> Select(std::string_view xpath) const;

 private:
  friend std::vector<HtmlNode> Evaluate(_xmlDoc* doc, std::string_view xpath, _xmlNode* context);
  HtmlNode(_xmlDoc* doc, _xmlNode* node) : doc_(doc), node_(node) {}
  _xmlDoc* doc_;
  _xmlNode* node_;
};

class HtmlDocument {
 public:
  // Fails only when nothing at all can be made of the bytes (an empty body).
  static Result<HtmlDocument> Parse(std::string_view html);

  // Elements matched by an XPath over the whole document; a bad expression matches nothing.
  std::vector<HtmlNode> Select(std::string_view xpath) const;
  std::string Title() const;

 private:
  struct Free {
    void operator()(_xmlDoc* doc) const;
  };
  explicit HtmlDocument(_xmlDoc* doc) : doc_(doc) {}

  std::unique_ptr<_xmlDoc, Free> doc_;
};

// XPath for elements of a tag carrying every one of the given classes, as CSS "tag.a.b" means.
// prefix is "//" for the whole document or ".//" below a node.
std::string XPathWithClasses(std::string_view prefix, std::string_view tag, const std::vector<std::string>& classes);

}  // namespace quvix::platform
