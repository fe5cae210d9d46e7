// HTML pages read the way a browser would: broken markup is repaired instead of refused, and
// elements are found with XPath.
#include "platform/html.h"

#include <mutex>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

namespace quvix::platform {

namespace {

void Quiet(void*, const char*, ...) {}

// The parser is set up once per process, but the handler is set on each call, since a document
// parsed on one thread may be queried on another.
void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  // libxml2 keeps its error handler per thread; a bad page or expression is our answer, not a
  // line on standard error.
  xmlSetGenericErrorFunc(nullptr, Quiet);
}

// Takes over a string libxml2 allocated: copies it, then frees it. Null, as for an absent
// attribute, becomes empty.
std::string Owned(xmlChar* text) {
  if (!text) return {};
  std::string out(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return out;
}

}  // namespace

void HtmlDocument::Free::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

Result<HtmlDocument> HtmlDocument::Parse(std::string_view html) {
  InitOnce();
  if (html.empty()) return Fail("HTML 内容为空");
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  // The encoding named here overrides a charset the page declares, so callers must pass UTF-8
  // bytes.
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options);
  if (!doc) return Fail("HTML 无法解析");
  return HtmlDocument(doc);
}

std::vector<HtmlNode> Evaluate(_xmlDoc* doc, std::string_view xpath, _xmlNode* context) {
  InitOnce();
  std::vector<HtmlNode> found;
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc), xmlXPathFreeContext);
  if (!ctx) return found;
  // Only relative paths start at this node: "//img" still searches the whole document, ".//img"
  // stays below it.
  if (context) ctx->node = context;
  // A string_view need not end in a NUL, which libxml2 relies on.
  const std::string expression(xpath);
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), ctx.get()), xmlXPathFreeObject);
  // An expression that yields a number, text or boolean, such as "count(//a)", also gives an empty
  // list.
  if (!result || result->type != XPATH_NODESET || !result->nodesetval) return found;
  for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
    xmlNodePtr node = result->nodesetval->nodeTab[i];
    // Attribute and text matches are dropped: "//a/@href" finds nothing, so select "//a" and call
    // Attr.
    if (node && node->type == XML_ELEMENT_NODE) found.push_back(HtmlNode(doc, node));
  }
  return found;
}

std::vector<HtmlNode> HtmlDocument::Select(std::string_view xpath) const {
  return Evaluate(doc_.get(), xpath, nullptr);
}

std::string HtmlDocument::Title() const {
  auto titles = Select("//title");
  return titles.empty() ? std::string() : titles.front().Text();
}

std::string HtmlNode::Attr(std::string_view name) const {
  const std::string key(name);
  return Owned(xmlGetProp(node_, reinterpret_cast<const xmlChar*>(key.c_str())));
}

std::string HtmlNode::Text() const { return Owned(xmlNodeGetContent(node_)); }

std::string HtmlNode::Name() const { return node_->name ? reinterpret_cast<const char*>(node_->name) : ""; }

std::vector<HtmlNode> HtmlNode::Select(std::string_view xpath) const { return Evaluate(doc_, xpath, node_); }

std::string XPathWithClasses(std::string_view prefix, std::string_view tag, const std::vector<std::string>& classes) {
  std::string xpath = std::string(prefix) + std::string(tag);
  // Padding both sides with spaces matches whole names only: class="btn  big" becomes " btn big ",
  // which contains " big " but not " bi ". Each class adds a predicate, so all must match.
  for (const auto& name : classes) xpath += "[contains(concat(' ', normalize-space(@class), ' '), ' " + name + " ')]";
  return xpath;
}

}  // namespace quvix::platform
