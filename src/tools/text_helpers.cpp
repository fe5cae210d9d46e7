/*
 * Builds the pieces of a listing: product codes from templates, titles with their placeholder
 * filled, picture HTML, the zip archive and the ordered photo list. The code functions differ only
 * in the placeholder set and the flag they hand to ApplyMoban, the picture functions share
 * JoinFormatted, and both archive functions end in WriteArchive. ReplaceTitile also reorders its
 * caller's word list, so calls that share a list affect each other. Problems come back as a failed
 * Result, an empty string or 0, which callers have to tell apart from real values.
 */
#include "tools/text_helpers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "platform/image.h"
#include "platform/zipfile.h"
#include "tools/erp_client.h"

namespace quvix::tools {

namespace {

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text is not expanded again. An empty search text would match at every position and never end the
// loop, hence the early return.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// "AB--12 " → {"AB", "12"}
std::vector<std::string> ModelParts(std::string_view xinghao) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dash = xinghao.find('-', start);
    std::string_view part = Trim(xinghao.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    // Leading, trailing and doubled dashes give empty parts, which are dropped: "-AB-" has one
    // part, not three.
    if (!part.empty()) parts.emplace_back(part);
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  return parts;
}

// In both sets the first and second marks begin with the whole mark, so the order in which they
// are tested matters.
struct Placeholders {
  const char* first;   // filled with the model's first part
  const char* second;  // filled with its second part
  const char* whole;   // filled with the whole model number
  const char* nick;    // in the nickname, filled with the template
};
constexpr Placeholders kTemu{"#####1", "#####2", "#####", "$$$$$"};
constexpr Placeholders kSmt{"XXXXX1", "XXXXX2", "XXXXX", "YYYYY"};

// One rule only applies, tried in this order.
std::string ApplyMoban(std::string_view moban, std::string_view xinghao, std::string_view nick, const Placeholders& p,
                       bool with_parts) {
  const std::string tpl(moban);
  // Part marks are tested before the whole mark because "#####1" contains "#####"; the other way
  // round the whole-model rule would take it and leave the "1" behind.
  if (with_parts) {
    const std::pair<const char*, size_t> by_part[] = {{p.first, 0}, {p.second, 1}};
    for (const auto& [mark, index] : by_part) {
      if (!Contains(tpl, mark)) continue;
      std::vector<std::string> parts = ModelParts(xinghao);
      // Once a part mark is found the later rules are out of reach, even when the model does not
      // have exactly two parts and the result is empty. With model "AB-12", "X#####2" becomes
      // "X12"; with "AB-12-C" it becomes "".
      return parts.size() == 2 ? ReplaceAll(tpl, mark, parts[index]) : std::string();
    }
  }
  if (Contains(tpl, p.whole)) return ReplaceAll(tpl, p.whole, xinghao);
  // The roles swap here: the nickname is the text and the template fills it, so nickname "Case
  // $$$$$" with template "A1" gives "Case A1".
  if (Contains(nick, p.nick)) return ReplaceAll(std::string(nick), p.nick, tpl);
  return {};
}

std::string JoinFormatted(const std::vector<std::string>& urls, std::string_view before, std::string_view after) {
  std::string out;
  for (const auto& url : urls) out.append(before).append(url).append(after);
  return out;
}

std::string NewArchiveName() {
  std::random_device device;
  std::array<uint32_t, 4> words{device(), device(), device(), device()};
  char text[40];
  // Lays out a random version 4 UUID: 0x4000 sets the version digit and 0x8000 the variant bits. A
  // second word of 0x1234abcd prints as "1234-4bcd". The 36 characters and the terminator fit the
  // buffer.
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%04x%08x", words[0], words[1] >> 16, (words[1] & 0x0fffu) | 0x4000u,
                ((words[2] >> 16) & 0x3fffu) | 0x8000u, words[2] & 0xffffu, words[3]);
  return std::string(text) + ".zip";
}

Result<std::string> WriteArchive(std::string_view listing_json, std::string_view entry) {
  std::string name = NewArchiveName();
  if (Status written = platform::WriteSingleEntryZip(std::filesystem::current_path() / name, entry, listing_json); !written)
    return Fail(written.error());
  // Only the bare name is returned, so it has to be resolved against the working folder that was
  // current during the write.
  return name;
}

}  // namespace

std::string GetNewSkuByMoban(std::string_view moban, std::string_view xinghao, std::string_view nick) {
  return ApplyMoban(moban, xinghao, nick, kTemu, true);
}

std::string GetNewSkuByMoban_smt(std::string_view moban, std::string_view xinghao, std::string_view nick) {
  return ApplyMoban(moban, xinghao, nick, kSmt, true);
}

// Without the part rules, "#####1" is read as the whole mark followed by a plain "1": model
// "AB-12" gives "AB-121".
std::string GetNewSkcByMoban(std::string_view moban, std::string_view xinghao, std::string_view nick) {
  return ApplyMoban(moban, xinghao, nick, kTemu, false);
}

std::string ReplaceTitile(std::vector<std::string>& words, const std::string& title) {
  // One generator per thread, seeded once, so concurrent callers need no lock.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return ReplaceTitile(words, title, rng);
}

std::string ReplaceTitile(std::vector<std::string>& words, const std::string& title, std::mt19937_64& rng) {
  constexpr std::string_view kMark = "#####";
  const size_t at = title.find(kMark);
  // A title without the mark returns before the shuffle and leaves the word order untouched.
  if (at == std::string::npos) return title;
  std::shuffle(words.begin(), words.end(), rng);
  // Signed: a title longer than the limit leaves no room at all.
  const int64_t room = 250 - static_cast<int64_t>(title.size());
  std::string joined;
  bool taken = false;
  for (const auto& word : words) {
    // The 2 reserves the slash before this word and the closing one. For a 240-byte title the room
    // is 10: "red" needs 5, then "blue" needs 3+4+2=9, giving "red/blue/". The first word that
    // does not fit ends the list, even if a shorter one follows; with none taken the mark is
    // simply removed.
    if (static_cast<int64_t>(joined.size() + word.size()) + 2 > room) break;
    if (taken) joined += '/';
    joined += word;
    taken = true;
  }
  if (taken) joined += '/';
  std::string out = title;
  out.replace(at, kMark.size(), joined);
  return out;
}

Result<std::pair<std::string, std::string>> GetAllValues(std::string_view object_text) {
  // The ordered type keeps the members as written; the default one sorts them by key and could
  // swap the two values.
  nlohmann::ordered_json object;
  try {
    object = nlohmann::ordered_json::parse(object_text);
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what());
  }
  if (!object.is_object()) return Fail("json: cannot unmarshal " + std::string(object.type_name()) + " into map");
  // Exactly two members are required, which also makes the step to the second one below valid.
  if (object.size() != 2) return Fail("====错误的数据==");
  auto it = object.begin();
  const std::string first = JsonText(*it), second = JsonText(*std::next(it));
  return std::pair{first + "|" + second, second + "|" + first};
}

std::string FormatImages(const std::vector<std::string>& urls) {
  return JoinFormatted(urls, R"(<p><img height="1000" referrerpolicy="no-referrer" src=")", R"(" width="1000"></p>)");
}

std::string FormatImages_xp_quanqiu(const std::vector<std::string>& urls) {
  return JoinFormatted(urls, R"(<img referrerpolicy="no-referrer" src=")", R"(" />)");
}

// The style block is written even for an empty list, whereas the other two formats then return an
// empty string.
std::string FormatImages_smt_pc(const std::vector<std::string>& urls) {
  return R"(<style type="text/css">p{margin-block-start: 0; margin-block-end: 0}</style> )" +
         JoinFormatted(urls, R"(<img height="1000" referrerpolicy="no-referrer" src=")",
                       R"(" style="width: 100%; height: auto; vertical-align: middle;" width="1000" />)");
}

std::string ZipEntryName(int shop_type) {
  switch (shop_type) {
    case 3: return "localTemuSave.txt";
    case 8: return "mercadoSave.txt";
    case 12: return "shopeeGlobalSave.txt";
    case 13: return "ozonSave.txt";
    // Shop types not listed share the entry name that CreateZipFileV2 uses directly.
    default: return "choiceSave.txt";
  }
}

Result<std::string> CreateZipFile(std::string_view listing_json, int shop_type) {
  return WriteArchive(listing_json, ZipEntryName(shop_type));
}

Result<std::string> CreateZipFileV2(std::string_view listing_json) { return WriteArchive(listing_json, "choiceSave.txt"); }

std::string GetImageSize(const std::filesystem::path& path) {
  auto size = platform::ReadImageSize(path);
  if (!size) {
    spdlog::warn("【GetImageSize】读取图片尺寸失败: {} {}", path.string(), size.error());
    return {};
  }
  return std::to_string(size->width) + "|" + std::to_string(size->height);
}

bool isImage(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The length is compared first because the subtraction is unsigned and would wrap for names
  // shorter than the extension.
  for (std::string_view ext : {".jpg", ".jpeg", ".png"})
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  return false;
}

int64_t extractLastNumber(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && !std::isdigit(static_cast<unsigned char>(text[end - 1]))) --end;
  if (end == 0) return 0;
  size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1]))) --begin;
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
  // A digit run too large for 64 bits counts as 0, so such a photo sorts together with the
  // unnumbered ones.
  return ec == std::errc() ? value : 0;
}

Result<std::vector<std::string>> GetOneFolderImages(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::path normal = folder.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();  // "photos/" names the folder "photos"
  const std::string own_name = normal.filename().string();
  std::vector<std::string> names;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  if (ec) return Fail(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return Fail(ec.message());
    // A link named like a photo may point anywhere on the disk; only files really in the folder go out.
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    if (isImage(name) && Contains(name, own_name))
      names.push_back(it->path().lexically_normal().lexically_relative(normal).generic_string());
  }
  // A failed step turns the iterator into the end iterator, so the loop can stop without reaching
  // its own check. Without this test a half-read folder would pass as complete.
  if (ec) return Fail(ec.message());
  const auto number = [](const std::string& path) { return extractLastNumber(fs::path(path).filename().string()); };
  // Numeric order puts "photo2.jpg" before "photo10.jpg". Equal numbers keep the order of the
  // directory walk, which the file system decides.
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return number(a) < number(b); });
  return names;
}

}  // namespace quvix::tools
