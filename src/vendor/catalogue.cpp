// The AI catalogue as data: read once, checked, served as the vendor lists.
#include "vendor/catalogue.h"

#include "store/ai_catalogue_store.h"

#include <fstream>
#include <set>
#include <sstream>

namespace quvix::vendor {

namespace {

using ojson = nlohmann::ordered_json;

// Parses catalogue text into two JSON arrays and refuses the whole text at the first bad record.
// Platforms are read before channels, because a channel must name a platform number already
// collected. Accepted records are rebuilt with a fixed set of keys, so unknown keys are dropped
// and missing ones get defaults. Loading from a file adds the file's name to a parse error.
int64_t Number(const ojson& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

std::string Text(const ojson& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An absent status becomes 1, but a status present as something other than an integer, such as the
// text "1", becomes 0.
ojson PlatformRecord(const ojson& p) {
  return {{"ptlx", Number(p, "ptlx")},
          {"ptname", Text(p, "ptname")},
          {"apikey", Text(p, "apikey")},
          {"apisecret", Text(p, "apisecret")},
          {"status", p.contains("status") ? Number(p, "status") : 1}};
}

ojson ChannelRecord(const ojson& c) {
  // The kind name is derived from lx, so an lxname in the source text is ignored.
  const int64_t lx = Number(c, "lx");
  return {{"lx", lx},
          {"ptlx", Number(c, "ptlx")},
          {"channel_id", Number(c, "channel_id")},
          {"channel_name", Text(c, "channel_name")},
          {"api_path", Text(c, "api_path")},
          {"modelname", Text(c, "modelname")},
          {"lxname", KindName(lx)},
          {"remark", Text(c, "remark")},
          {"status", c.contains("status") ? Number(c, "status") : 1}};
}

}  // namespace

std::string KindName(int64_t lx) {
  switch (lx) {
    case 1: return "文生";
    case 2: return "图生";
    case 3: return "图生图";
    default: return "";
  }
}

Result<Catalogue> ParseCatalogue(const std::string& text) {
  // With exceptions turned off, a syntax error gives a discarded value, which is tested before any
  // lookup.
  const ojson parsed = ojson::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Fail("模型目录不是JSON对象");
  const auto platforms = parsed.find("platforms");
  const auto channels = parsed.find("channels");
  if (platforms == parsed.end() || !platforms->is_array() || channels == parsed.end() || !channels->is_array())
    return Fail("模型目录缺少 platforms 或 channels 列表");
  Catalogue catalogue;
  std::set<int64_t> numbers;
  for (const auto& p : *platforms) {
    // A ptlx written as text, such as "7", reads as 0 and is refused like a missing one.
    if (!p.is_object() || Number(p, "ptlx") <= 0 || Text(p, "ptname").empty())
      return Fail("模型目录的平台缺少 ptlx 或 ptname: " + p.dump());
    if (!numbers.insert(Number(p, "ptlx")).second) return Fail("模型目录的平台编号重复: " + p.dump());
    catalogue.platforms.push_back(PlatformRecord(p));
  }
  std::set<int64_t> channel_ids;
  for (const auto& c : *channels) {
    if (!c.is_object() || Number(c, "channel_id") <= 0 || Text(c, "modelname").empty())
      return Fail("模型目录的通道缺少 channel_id 或 modelname: " + c.dump());
    // The bound itself is refused too, so the largest usable number is one below it.
    if (Number(c, "channel_id") >= store::kFirstHandMadeChannel)
      return Fail("模型目录的通道编号须小于 " + std::to_string(store::kFirstHandMadeChannel) +
                  "(以上留给自定义模型): " + c.dump());
    if (!numbers.count(Number(c, "ptlx"))) return Fail("模型目录的通道属于未列出的平台: " + c.dump());
    // A missing lx reads as 0, which has no kind name, so it fails here as well.
    if (KindName(Number(c, "lx")).empty()) return Fail("模型目录的通道类型只能是 1、2、3: " + c.dump());
    if (!channel_ids.insert(Number(c, "channel_id")).second) return Fail("模型目录的通道编号重复: " + c.dump());
    catalogue.channels.push_back(ChannelRecord(c));
  }
  return catalogue;
}

Result<Catalogue> LoadCatalogue(const std::string& file) {
  if (file.empty()) return ParseCatalogue(BuiltInCatalogueText());
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("模型目录文件无法读取: " + file);
  std::ostringstream text;
  text << in.rdbuf();
  auto catalogue = ParseCatalogue(text.str());
  if (!catalogue) return Fail(file + ": " + catalogue.error());
  return catalogue;
}

}  // namespace quvix::vendor
