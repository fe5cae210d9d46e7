// Reading bound-method arguments (all texts) and writing their answers.
#include "main/method_args.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/text.h"

namespace quvix::app {

namespace {

int64_t ParseInt(std::string_view text) { return platform::WholeNumberOr(text); }

}  // namespace

// A missing key and an empty value both give an empty text, so callers cannot tell them apart.
std::string ArgText(const platform::MethodArgs& args, std::string_view key) {
  auto it = args.find(std::string(key));
  return it == args.end() ? std::string() : it->second;
}

std::string ArgTrimmed(const platform::MethodArgs& args, std::string_view key) {
  return platform::Trim(ArgText(args, key));
}

int64_t ArgInt(const platform::MethodArgs& args, std::string_view key) { return ParseInt(ArgText(args, key)); }

std::vector<int64_t> ArgIdList(const platform::MethodArgs& args, std::string_view key) {
  std::vector<int64_t> ids;
  std::string text = ArgText(args, key);
  size_t start = 0;
  // The test is <= because start may equal the size: "5," leaves start at 2, where substr gives an
  // empty item that is dropped. An empty text likewise makes one pass and yields no ids.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    // The item is a view into text, which must stay unchanged while the loop runs.
    std::string_view item =
        std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Zero marks an unreadable entry, so a literal 0 is dropped too. Order and duplicates are
    // kept: "7,0,7" gives {7, 7}.
    if (int64_t id = ParseInt(item); id != 0) ids.push_back(id);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ids;
}

nlohmann::ordered_json Answer(int status, std::string message) {
  return {{"status", status}, {"message", std::move(message)}};
}

Page ArgPage(const platform::MethodArgs& args) {
  constexpr int64_t kMaxSize = 1000;
  // Far past any list, and (number - 1) * size still fits: such a page is simply empty.
  constexpr int64_t kMaxNumber = std::numeric_limits<int64_t>::max() / kMaxSize;
  Page page;
  // Values below 1 leave the defaults, and larger ones are capped: a pageSize of 5000 becomes
  // 1000. Size therefore stays at least 1, which PagedAnswer needs for its division.
  if (int64_t n = ArgInt(args, "currentPage"); n > 0) page.number = std::min(n, kMaxNumber);
  if (int64_t s = ArgInt(args, "pageSize"); s > 0) page.size = std::min(s, kMaxSize);
  return page;
}

nlohmann::ordered_json EmptyPageAnswer() {
  nlohmann::ordered_json answer = Failed("操作失败2");
  answer["data"] = nlohmann::ordered_json::array();
  answer["currentPage"] = 1;
  answer["pageSize"] = 10;
  answer["total"] = 0;
  return answer;
}

nlohmann::ordered_json PagedAnswer(std::string message, nlohmann::ordered_json data, const Page& page, int64_t total) {
  nlohmann::ordered_json answer = Succeeded(std::move(message));
  answer["data"] = std::move(data);
  answer["currentPage"] = page.number;
  answer["pageSize"] = page.size;
  answer["total"] = total;
  // Rounds up: 21 rows at size 10 give 30 / 10 = 3 pages, and no rows give 9 / 10 = 0.
  answer["total_pages"] = (total + page.size - 1) / page.size;
  return answer;
}

}  // namespace quvix::app
