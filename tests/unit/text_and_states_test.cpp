// The shared text rules and the product state table that every screen and worker relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "models/json_values.h"
#include "models/lifecycle.h"
#include "platform/text.h"
#include "tools/ai_channel.h"

namespace quvix {
namespace {

// Blanks inside a text survive trimming. Splitting trims each part and drops the empty ones, so
// the gap in "##" and the end after the last "#" yield nothing.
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
      {"12", 12, 12},
      {" 12\t", std::nullopt, 12},
      {"-7", -7, -7},
      {"12abc", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"1.5", std::nullopt, 0},
      {"99999999999999999999", std::nullopt, 0},
  };
  // Both parsers see the same text. The twenty-digit number exceeds 64 bits and is refused as a
  // whole; it is not clamped to the largest value.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ParseWhole<int64_t>(c.text), c.exact) << c.text;
    EXPECT_EQ(platform::WholeNumberOr(c.text), c.typed) << c.text;
  }
}

// Numbers from the ERP or a provider: one that does not fit 64 bits reads as nothing (0 where a
// default is taken), never as whatever an out-of-range cast gives.
TEST(OutsideNumbers, OnlyThoseThatFitBecomeIntegers) {
  // 18446744073709551615 is 2^64 - 1, an integer that fits only unsigned. 1e19 is read as a double
  // and lies above the signed limit of about 9.22e18. A fraction within range is cut toward zero,
  // so 12.9 gives 12.
  const struct {
    const char* json;
    std::optional<int64_t> number;
    int64_t with_default;
  } cases[] = {
      {"42", 42, 42},
      {"-7", -7, -7},
      {"12.9", 12, 12},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"18446744073709551615", std::nullopt, 0},
      {"1e19", std::nullopt, 0},
      {"-1e300", std::nullopt, 0},
      {"\"123\"", std::nullopt, 123},
      {"\"99999999999999999999\"", std::nullopt, 0},
      {"null", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const nlohmann::json value = nlohmann::json::parse(c.json);
    // JsonNumberInt64 accepts JSON numbers only, so the quoted "123" gives nothing. JsonInt also
    // reads a number held in text and falls back to 0.
    EXPECT_EQ(models::JsonNumberInt64(value), c.number) << c.json;
    EXPECT_EQ(models::JsonInt(value), c.with_default) << c.json;
  }
  // NaN compares false with both limits, so a check that only rejects values below or above the
  // range would let it through to the cast.
  EXPECT_EQ(models::CheckedInt64(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  // This is -2^63, which a double holds exactly and which is the lowest valid value, so the lower
  // limit has to be inclusive.
  EXPECT_EQ(models::CheckedInt64(-9223372036854775808.0), INT64_MIN);
}

TEST(ProductLifecycle, PairsAndRepublish) {
  using models::ProductStage;
  using models::RepublishChoice;
  // A draft has the status of its normal counterpart plus 10, so queued is 2 or 12. Waiting and
  // queued products can be republished in bulk. An unknown outcome can be reset only when the
  // product is chosen alone, and sending or done products are not reset either way.
  const struct {
    ProductStage stage;
    bool draft;
    int status;
    std::optional<int> bulk_to;
    std::optional<int> alone_to;
  } cases[] = {
      {ProductStage::Waiting, false, 0, 0, 0},
      {ProductStage::Queued, false, 2, 0, 0},
      {ProductStage::Sending, false, 4, std::nullopt, std::nullopt},
      {ProductStage::Unknown, false, 5, std::nullopt, 0},
      {ProductStage::Done, false, 1, std::nullopt, std::nullopt},
      {ProductStage::Waiting, true, 10, 10, 10},
      {ProductStage::Queued, true, 12, 10, 10},
      {ProductStage::Sending, true, 14, std::nullopt, std::nullopt},
      {ProductStage::Unknown, true, 15, std::nullopt, 10},
      {ProductStage::Done, true, 11, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(models::ProductStatus(c.stage, c.draft), c.status);
    EXPECT_EQ(models::StageOf(c.status), c.stage) << c.status;
    EXPECT_EQ(models::IsDraftStatus(c.status), c.draft) << c.status;
    EXPECT_EQ(models::RepublishStatus(c.status), c.bulk_to) << c.status;
    EXPECT_EQ(models::RepublishStatus(c.status, RepublishChoice::ChosenAlone), c.alone_to) << c.status;
  }
  // Status 3 belongs to no stage, so both lookups return nothing instead of falling back to a
  // neighbour.
  EXPECT_EQ(models::StageOf(3), std::nullopt);
  EXPECT_EQ(models::RepublishStatus(3), std::nullopt);
  // The unknown outcome counts as unpublished along with waiting, queued and sending; of the draft
  // statuses in the table only 11, done, is left out.
  EXPECT_EQ(models::UnpublishedStatuses(true), (std::vector<int>{10, 12, 14, 15}));
}

TEST(ProductLifecycle, SendingIsClaimedFromQueuedAndLeftForAVerdict) {
  using models::ProductStage;
  // For a normal product the claim moves 2 to 4, and the verdict then moves 4 to 2, 5 or 1. Each
  // verdict must start from the status the claim ended in, or the two moves would not join up.
  for (bool draft : {false, true}) {
    const models::ProductMove claim = models::ClaimForSending(draft);
    EXPECT_EQ(claim.from, models::ProductStatus(ProductStage::Queued, draft));
    EXPECT_EQ(claim.to, models::ProductStatus(ProductStage::Sending, draft));
    for (ProductStage verdict : {ProductStage::Queued, ProductStage::Unknown, ProductStage::Done}) {
      const models::ProductMove move = models::SendingTo(verdict, draft);
      EXPECT_EQ(move.from, claim.to);
      EXPECT_EQ(move.to, models::ProductStatus(verdict, draft));
    }
  }
}

// Three characters show nothing, eight show the last two and nineteen the last four, so a short
// key is not mostly revealed. The four stars do not reflect the key's length, and an empty key
// stays empty.
TEST(KeyMask, ShowsAtMostTheLastFour) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"abc", "****"},
      {"abcdefgh", "****gh"},
      {"sk-1234567890abcdef", "****cdef"},
  };
  for (const auto& [key, mask] : cases) EXPECT_EQ(tools::MaskKey(key), mask) << key;
}

}  // namespace
}  // namespace quvix
