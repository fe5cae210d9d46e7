/*
 * Checks that YAML text becomes a tree read by dotted keys, where a lookup that finds no fitting
 * value gives the caller's fallback, and that a missing file loads as a usable configuration while
 * broken YAML is an error.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/config.h"

namespace quvix::platform {
namespace {

TEST(Config, DottedKeysAndFallbacks) {
  auto config = Config::Parse(R"(
systemini:
  threadnum: 4
  showname: "店铺助手"
  notanumber: abc
database:
  default:
    port: 3307
)");
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->GetInt("systemini.threadnum", 3), 4);
  EXPECT_EQ(config->GetString("systemini.showname"), "店铺助手");
  EXPECT_EQ(config->GetInt("database.default.port", 3306), 3307);
  // Missing keys, wrong kinds and paths through scalars all give the fallback.
  EXPECT_EQ(config->GetInt("systemini.sseport", 8891), 8891);
  EXPECT_EQ(config->GetInt("systemini.notanumber", 7), 7);
  EXPECT_EQ(config->GetInt("systemini.threadnum.deeper", 9), 9);
  // This key leads to a map holding port, and a map is not text.
  EXPECT_EQ(config->GetString("database.default", "x"), "x");
  EXPECT_FALSE(config->Has("redis.default.db"));
  // Reading must not change the tree.
  EXPECT_FALSE(config->Has("systemini.sseport"));
}

TEST(Config, MissingFileMeansDefaultsAndMalformedFileIsAnError) {
  auto missing = Config::Load("/nonexistent/config.yaml");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->GetInt("systemini.threadnum", 3), 3);
  // The bracket opens a list that never closes, so this is no valid YAML.
  auto malformed = Config::Parse("systemini: [unclosed");
  EXPECT_FALSE(malformed.ok());
}

}  // namespace
}  // namespace quvix::platform
