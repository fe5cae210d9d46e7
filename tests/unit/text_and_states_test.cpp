// The shared text rules and the product state table that every screen and worker relies on.
#include <gtest/gtest.h>

#include "models/lifecycle.h"
#include "platform/text.h"
#include "tools/ai_channel.h"

namespace quvix {
namespace {

TEST(Text, TrimSplitAndWholeNumbers) {
  EXPECT_EQ(platform::Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(platform::Trim(" \t\r\n"), "");
  EXPECT_EQ(platform::SplitTrimmed("1# 2##3 #", '#'), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(platform::SplitTrimmed(" | ", '|').empty());

  const struct {
    const char* text;
    std::optional<int64_t> exact;  // ParseWhole: the whole text, nothing around it
    int64_t typed;                 // WholeNumberOr: blanks around allowed, else 0
  } cases[] = {
      {"12", 12, 12},        {" 12\t", std::nullopt, 12}, {"-7", -7, -7},
      {"12abc", std::nullopt, 0}, {"", std::nullopt, 0},     {"1.5", std::nullopt, 0},
      {"99999999999999999999", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ParseWhole<int64_t>(c.text), c.exact) << c.text;
    EXPECT_EQ(platform::WholeNumberOr(c.text), c.typed) << c.text;
  }
}

TEST(ProductLifecycle, PairsAndRepublish) {
  using models::ProductStage;
  const struct {
    ProductStage stage;
    bool draft;
    int status;
    std::optional<int> republished_to;
  } cases[] = {
      {ProductStage::Waiting, false, 0, 0}, {ProductStage::Queued, false, 2, 0}, {ProductStage::Done, false, 1, std::nullopt},
      {ProductStage::Waiting, true, 10, 10}, {ProductStage::Queued, true, 12, 10}, {ProductStage::Done, true, 11, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(models::ProductStatus(c.stage, c.draft), c.status);
    EXPECT_EQ(models::StageOf(c.status), c.stage) << c.status;
    EXPECT_EQ(models::IsDraftStatus(c.status), c.draft) << c.status;
    EXPECT_EQ(models::RepublishStatus(c.status), c.republished_to) << c.status;
  }
  EXPECT_EQ(models::StageOf(3), std::nullopt);
  EXPECT_EQ(models::RepublishStatus(3), std::nullopt);
  EXPECT_EQ(models::UnpublishedStatuses(true), (std::vector<int>{10, 12}));
}

TEST(KeyMask, ShowsAtMostTheLastFour) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"abc", "****"}, {"abcdefgh", "****gh"}, {"sk-1234567890abcdef", "****cdef"},
  };
  for (const auto& [key, mask] : cases) EXPECT_EQ(tools::MaskKey(key), mask) << key;
}

}  // namespace
}  // namespace quvix
