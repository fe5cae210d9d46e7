// The AliExpress Choice record builder against its quote fixture (three SKUs).
#include <gtest/gtest.h>

#include "handlers/listing/families.h"
#include "listing_input.h"
#include "models/quote_records.h"

namespace quvix::handlers::listing {
namespace {

using json = nlohmann::json;

class SmtListingTest : public ::testing::Test {
 protected:
  SmtListingTest() : in_(FixtureInput(4, "smt.json", models::kMbcontentSmtqt)) {}

  // The progress list is local and dropped on return: these tests judge only the record or its
  // error.
  Result<json> Build(const std::string& lunbo) {
    SetCarousel(in_, lunbo);
    std::vector<std::string> progress;
    return BuildSmtListing(in_, progress);
  }

  ListingInput in_;
};

TEST_F(SmtListingTest, MarketingImagesFromTheCarouselOrder) {
  // With three groups the first gives the main images, the second marketImage2 and the third
  // marketImage1: "1#2#3|4|5" puts photo 4 in the second market image and 5 in the first. Without
  // '|', "1#4#2" gives photo 4 as marketImage2 and photo 2 as marketImage1, and a lone photo fills
  // all three. An empty main marks a carousel that must be refused; a blank last group, as in
  // "2#9|3|", counts as missing.
  const struct {
    const char* lunbo;
    std::string main, market1, market2;
  } cases[] = {
      {"1#2#3|4|5", Photo(1) + "|" + Photo(2) + "|" + Photo(3), Photo(5), Photo(4)},
      {"1#4#2", Photo(1) + "|" + Photo(4) + "|" + Photo(2), Photo(2), Photo(4)},
      {"1", Photo(1), Photo(1), Photo(1)},
      {"|4|", "", "", ""},  // fewer than three groups
      {" |  | ", "", "", ""},
      {"2#9|3|", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lunbo);
    auto record = Build(c.lunbo);
    if (c.main.empty()) {
      ASSERT_FALSE(record.ok());
      EXPECT_EQ(record.error(), "【smt_quantuo】---7-1---轮播图必须为三组---id=7");
      continue;
    }
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ((*record)["mainImage"], c.main);
    EXPECT_EQ((*record)["marketImage1"], c.market1);
    EXPECT_EQ((*record)["marketImage2"], c.market2);
  }
}

TEST_F(SmtListingTest, TheWhiteBackgroundIsDrawnAmongValidPositionsOnly) {
  std::vector<size_t> offered;
  // Replaces the choice among candidates: it gets their number and returns an index below it.
  // Recording n shows that "9#4#0#5" was cut to two before the draw, and n - 1 picks the last one,
  // photo 5.
  in_.draw = [&](size_t n) {
    offered.push_back(n);
    return n - 1;
  };
  auto record = Build("1#2|9#4#0#5|3");
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(offered, std::vector<size_t>{2});  // photos 4 and 5; 9 and 0 are never drawn
  EXPECT_EQ((*record)["marketImage2"], Photo(5));
  EXPECT_EQ((*record)["marketImage1"], Photo(3));
  // Index 0 picks the first valid candidate, so the same carousel now gives photo 4.
  in_.draw = [](size_t) { return size_t{0}; };
  EXPECT_EQ((*Build("1#2|9#4#0#5|3"))["marketImage2"], Photo(4));
}

TEST_F(SmtListingTest, GroupStopsAndDefaults) {
  // A 9 beside valid numbers is skipped in the test above, but alone in its group it leaves
  // nothing to draw and stops the build. The groups "#" hold empty elements and are accepted,
  // unlike the blank ones that count as missing.
  const struct {
    const char* lunbo;
    const char* error;  // "" when built
    std::string market1, market2;
  } cases[] = {
      {"1#2|9|3", "【smt_quantuo】---7-2---百度图序号不能超过最大值---id=7", "", ""},
      {"1#2|4|0", "【smt_quantuo】---7-2---场景图只能必须为1组---id=7", "", ""},
      {"1#2|#|#", "", Photo(2), Photo(1)},  // empty groups: second and first photo
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lunbo);
    auto record = Build(c.lunbo);
    // The first character decides: an empty error text means that the record must be built.
    if (*c.error) {
      ASSERT_FALSE(record.ok());
      EXPECT_EQ(record.error(), c.error);
      continue;
    }
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ((*record)["marketImage1"], c.market1);
    EXPECT_EQ((*record)["marketImage2"], c.market2);
  }
}

TEST_F(SmtListingTest, SkuPicturesAndCodes) {
  in_.product.single_shunxu = "2#9#1";
  in_.settings.use_huohao_sku = 1;
  in_.settings.use_huohao_sku_mb = 1;
  // A template key joins property names and values without a separator between properties, and
  // XXXXX becomes the model number 88. The first SKU fits both keys and takes the longer one,
  // 88-RS; the third gets 88-R.
  in_.sku_templates = {Tpl("Color|Red", "XXXXX-R"), Tpl("Color|RedSize|S", "XXXXX-RS")};
  auto record = Build("1");
  ASSERT_TRUE(record.ok()) << record.error();
  json skus = Inner(*record, "variationListStr");
  // The image list is stored as JSON text, hence the comparison with a dump; skuProperties below
  // has to be parsed for the same reason.
  EXPECT_EQ(skus[0]["imageList"], json::array({Photo(2)}).dump());
  json first = json::parse(skus[0]["skuProperties"].get<std::string>());
  // Only the first property carries the SKU's picture; the second keeps an empty one.
  EXPECT_EQ(first[0]["sku_image"], Photo(2));
  EXPECT_EQ(first[1]["sku_image"], "");
  EXPECT_EQ(skus[0]["skuCode"], "88-RS");  // the key of both properties
  // Position 9 of five: picture and properties stay.
  EXPECT_TRUE(skus[1]["imageList"].is_null());
  EXPECT_EQ(skus[1]["skuCode"], "A-2");
  EXPECT_EQ(skus[2]["skuCode"], "88-R");
  EXPECT_EQ(skus[2]["skuPrice"], 12.5);
  EXPECT_EQ((*record)["msrEuId"], "0");
  EXPECT_EQ((*record)["msrTrId"], 0);
  EXPECT_EQ((*record)["categoryId"], "99");
  EXPECT_EQ((*record)["lotNum"], 1);
}

TEST_F(SmtListingTest, WithoutSkuTemplatesTheModelNumberNamesTheFirstProperty) {
  // With this setting on, the model number 88 becomes both the SKU code and the first property's
  // name for all SKUs, and the variant template has no effect on them.
  in_.settings.use_huohao_sku = 1;
  in_.settings.use_variant_mb = 1;
  in_.variant_templates = {Tpl("Color|Blue", "XXXXX蓝")};
  auto record = Build("1");
  ASSERT_TRUE(record.ok()) << record.error();
  json skus = Inner(*record, "variationListStr");
  for (const auto& sku : skus) {
    EXPECT_EQ(sku["skuCode"], "88");
    EXPECT_EQ(json::parse(sku["skuProperties"].get<std::string>())[0]["property_value_definition_name"], "88");
  }
  // Now the variant template applies: the second SKU matches "Color|Blue" and gets 88蓝, while the
  // first matches nothing and keeps its name.
  in_.settings.use_huohao_sku = 0;
  skus = Inner(*Build("1"), "variationListStr");
  EXPECT_EQ(json::parse(skus[1]["skuProperties"].get<std::string>())[0]["property_value_definition_name"], "88蓝");
  EXPECT_EQ(json::parse(skus[0]["skuProperties"].get<std::string>())[0]["property_value_definition_name"], "酒红");
}

TEST_F(SmtListingTest, TheSizeOrderNeedsOneElementPerSku) {
  // Two elements against three SKUs stop the build, and the error states both counts. The Shein
  // builder differs: it accepts a size order that is too short.
  in_.product.single_shunxu = "1#2";
  auto record = Build("1");
  ASSERT_FALSE(record.ok());
  EXPECT_EQ(record.error(), "自己填写的尺码顺序列表长度和 引用商品的轮播sku列表长度不一致，--自己的=2--引用的=3");
}

TEST_F(SmtListingTest, DescriptionsByMode) {
  // Despite its name this field holds the quote's mobile description, as mode 0 below shows by
  // returning it unchanged.
  in_.quote.size_charts =
      R"({"version":"2.0","moduleList":[{"type":"text","texts":[{"class":"title","content":"Hi"}]}]})";
  in_.settings.public_description = 1;
  auto record = Build("1");
  ASSERT_TRUE(record.ok()) << record.error();
  const std::string detail = (*record)["detail"];
  // rfind with position 0 tests for a prefix: the quote's own text must come first and the added
  // part after it.
  EXPECT_EQ(detail.rfind("<p>d</p><style", 0), 0u) << detail;
  json mobile = Inner(*record, "mobileDetail");
  // The quote's text module stays in front and one image module with all five photos is appended.
  // Each module has only the key of its own kind; the other key is absent, not empty.
  ASSERT_EQ(mobile["moduleList"].size(), 2u);
  EXPECT_EQ(mobile["moduleList"][0]["texts"][0]["content"], "Hi");
  EXPECT_FALSE(mobile["moduleList"][0].contains("images"));
  const json& images = mobile["moduleList"][1];
  EXPECT_EQ(images["type"], "image");
  EXPECT_FALSE(images.contains("texts"));
  ASSERT_EQ(images["images"].size(), 5u);
  EXPECT_EQ(images["images"][0],
            json({{"url", Photo(1)}, {"style", {{"width", 1000}, {"height", 1000}, {"hasMargin", false}}}}));

  in_.settings.public_description = 0;
  EXPECT_EQ((*Build("1"))["mobileDetail"], in_.quote.size_charts);
  // Mode 2 leaves both descriptions empty, whatever the quote holds.
  in_.settings.public_description = 2;
  EXPECT_EQ((*Build("1"))["detail"], "");
  EXPECT_EQ((*Build("1"))["mobileDetail"], "");
  in_.settings.public_description = 1;
  // Mode 1 has to parse the mobile description in order to append to it, so text that is not JSON
  // stops the build. Only the start of the error is compared, because the parser's own words
  // follow.
  in_.quote.size_charts = "<p>m</p>";
  EXPECT_EQ(Build("1").error().rfind("Error unmarshaling JSON---6-2-1-: ", 0), 0u);
}

}  // namespace
}  // namespace quvix::handlers::listing
