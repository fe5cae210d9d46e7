#pragma once
// Reading bound-method arguments (all texts) and writing their answers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http_server.h"

namespace quvix::app {

std::string ArgText(const platform::MethodArgs& args, std::string_view key);
// The same without blanks around it.
std::string ArgTrimmed(const platform::MethodArgs& args, std::string_view key);
// A text that is not a whole number reads as 0.
int64_t ArgInt(const platform::MethodArgs& args, std::string_view key);
// "1, 2,,x,3" → {1, 2, 3}: trimmed, empty and non-numeric entries dropped.
std::vector<int64_t> ArgIdList(const platform::MethodArgs& args, std::string_view key);

// {"status": status, "message": message}
nlohmann::ordered_json Answer(int status, std::string message);
inline nlohmann::ordered_json Succeeded(std::string message) { return Answer(1, std::move(message)); }
inline nlohmann::ordered_json Failed(std::string message) { return Answer(-1, std::move(message)); }

struct Page {
  int64_t number = 1;  // from 1
  int64_t size = 10;
  int64_t offset() const { return (number - 1) * size; }
};
// currentPage / pageSize, with page 1 and size 10 for missing or unusable values.
Page ArgPage(const platform::MethodArgs& args);
// An empty list page: -1 "操作失败2", no data, page 1 of size 10, total 0.
nlohmann::ordered_json EmptyPageAnswer();
// Adds data, currentPage, pageSize, total and total_pages.
nlohmann::ordered_json PagedAnswer(std::string message, nlohmann::ordered_json data, const Page& page, int64_t total);

}  // namespace quvix::app
