// Text rules applied when a listing is built (see listing_text.h).
#include "tools/listing_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "platform/text.h"
#include "tools/erp_client.h"

namespace quvix::tools {

namespace {

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty mark matches at every position, so the loop below would not end.
  if (from.empty()) return text;
  // The search resumes behind the inserted text, so a replacement that contains the mark itself is
  // not expanded again.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The marks one platform's templates use. The first three are looked for in the code template, the
// last in the nickname.
struct Placeholders {
  const char* first;   // filled with the model's first part
  const char* second;  // filled with its second part
  const char* whole;   // filled with the whole model number
  const char* nick;    // in the nickname, filled with the template
};
// The whole mark is a prefix of both part marks, so ApplyCodeTemplate has to test the part marks
// first.
constexpr Placeholders kTemu{"#####1", "#####2", "#####", "$$$$$"};
constexpr Placeholders kSmt{"XXXXX1", "XXXXX2", "XXXXX", "YYYYY"};

// One rule only applies, tried in this order.
std::string ApplyCodeTemplate(std::string_view code_template, std::string_view model_number, std::string_view nick,
                              const Placeholders& p, bool with_parts) {
  const std::string tpl(code_template);
  if (with_parts) {
    const std::pair<const char*, size_t> by_part[] = {{p.first, 0}, {p.second, 1}};
    for (const auto& [mark, index] : by_part) {
      // The first mark found settles the result: "#####1-#####2" with model "AB-12" gives
      // "AB-#####2", the second mark staying as it is.
      if (!Contains(tpl, mark)) continue;
      std::vector<std::string> parts = platform::SplitTrimmed(model_number, '-');  // "AB--12 " → {"AB", "12"}
      // A model number without exactly two parts gives an empty code; the later rules are not
      // tried.
      return parts.size() == 2 ? ReplaceAll(tpl, mark, parts[index]) : std::string();
    }
  }
  if (Contains(tpl, p.whole)) return ReplaceAll(tpl, p.whole, model_number);
  // Here the template goes into the nickname and the model number is not used: nickname
  // "shop$$$$$" with template "T9" gives "shopT9". If this fails too, the empty result means no
  // rule matched.
  if (Contains(nick, p.nick)) return ReplaceAll(std::string(nick), p.nick, tpl);
  return {};
}

std::string JoinFormatted(const std::vector<std::string>& urls, std::string_view before, std::string_view after) {
  std::string out;
  for (const auto& url : urls) out.append(before).append(url).append(after);
  return out;
}

}  // namespace

std::string GetNewSkuByMoban(std::string_view code_template, std::string_view model_number, std::string_view nick) {
  return ApplyCodeTemplate(code_template, model_number, nick, kTemu, true);
}

std::string GetNewSkuByMoban_smt(std::string_view code_template, std::string_view model_number, std::string_view nick) {
  return ApplyCodeTemplate(code_template, model_number, nick, kSmt, true);
}

// Without the part marks, "#####1" reads as the whole mark followed by a plain "1": model "AB-12"
// gives "AB-121".
std::string GetNewSkcByMoban(std::string_view code_template, std::string_view model_number, std::string_view nick) {
  return ApplyCodeTemplate(code_template, model_number, nick, kTemu, false);
}

std::string ReplaceTitile(std::vector<std::string>& words, const std::string& title) {
  // One generator per thread, seeded on first use, so concurrent calls share no state and need no
  // lock.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return ReplaceTitile(words, title, rng);
}

// Shuffles the caller's vector in place, so its order changes, except when the title has no mark
// and returns early. Passing a seeded generator makes the result repeatable.
std::string ReplaceTitile(std::vector<std::string>& words, const std::string& title, std::mt19937_64& rng) {
  constexpr std::string_view kMark = "#####";
  const size_t at = title.find(kMark);
  if (at == std::string::npos) return title;
  std::shuffle(words.begin(), words.end(), rng);
  // Signed: a title longer than the limit leaves no room at all.
  const int64_t room = 250 - static_cast<int64_t>(title.size());
  std::string joined;
  bool taken = false;
  for (const auto& word : words) {
    // The 2 reserves a slash on either side. For a 240-byte title room is 10: "red" needs 5, then
    // "blue" needs 3 + 4 + 2 = 9, giving "red/blue/". The first word that does not fit ends the
    // loop, even if a shorter one follows.
    if (static_cast<int64_t>(joined.size() + word.size()) + 2 > room) break;
    if (taken) joined += '/';
    joined += word;
    taken = true;
  }
  if (taken) joined += '/';
  std::string out = title;
  // Replaces the first mark only; when no word fitted, joined is empty and the mark is simply
  // removed.
  out.replace(at, kMark.size(), joined);
  return out;
}

// Gives the object's two values joined in both orders, "a|b" and "b|a". ordered_json matters here:
// plain json would sort by key and lose the order in which the text lists them.
Result<std::pair<std::string, std::string>> GetAllValues(std::string_view object_text) {
  nlohmann::ordered_json object;
  try {
    object = nlohmann::ordered_json::parse(object_text);
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what());
  }
  if (!object.is_object()) return Fail("json: cannot unmarshal " + std::string(object.type_name()) + " into map");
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

// The style block is added even for an empty list, whereas FormatImages and
// FormatImages_xp_quanqiu return empty text then.
std::string FormatImages_smt_pc(const std::vector<std::string>& urls) {
  return R"(<style type="text/css">p{margin-block-start: 0; margin-block-end: 0}</style> )" +
         JoinFormatted(urls, R"(<img height="1000" referrerpolicy="no-referrer" src=")",
                       R"(" style="width: 100%; height: auto; vertical-align: middle;" width="1000" />)");
}

}  // namespace quvix::tools
