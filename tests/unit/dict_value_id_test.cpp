/*
 * Checks how a JSON value becomes a dictionary id: numbers and numeric text convert, null counts
 * as 0, and other values fail with an error that says why.
 */
#include <gtest/gtest.h>

#include "tools/template_import.h"

namespace quvix::tools {
namespace {

using json = nlohmann::json;

TEST(GetDictValueIDOz, Kinds) {
  // 12.9 becomes 12 because the fraction is cut off, not rounded.
  const std::pair<json, int64_t> good[] = {
      {json(61574), 61574}, {json(12.9), 12}, {json("970"), 970}, {json(nullptr), 0}, {json("-5"), -5}};
  for (const auto& [value, want] : good) {
    auto got = GetDictValueID_oz(value);
    ASSERT_TRUE(got.ok()) << value.dump() << got.error();
    EXPECT_EQ(*got, want) << value.dump();
  }
  // Text must be a number to its last character, so 12a fails, and empty text fails although null
  // gives 0.
  const std::pair<json, const char*> bad[] = {{json("12a"), "invalid syntax"},
                                              {json(""), "invalid syntax"},
                                              {json(true), "未知类型: boolean"},
                                              {json::array({1}), "未知类型: array"},
                                              {json::object({{"a", 1}}), "未知类型: object"}};
  for (const auto& [value, part] : bad) {
    auto got = GetDictValueID_oz(value);
    ASSERT_FALSE(got.ok()) << value.dump();
    EXPECT_NE(got.error().find(part), std::string::npos) << got.error();
  }
}

}  // namespace
}  // namespace quvix::tools
