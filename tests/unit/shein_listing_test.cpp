// The Shein record builder against its quote fixture: three variants of two SKCs (101, 102).
#include <gtest/gtest.h>

#include "handlers/listing/families.h"
#include "listing_input.h"
#include "models/quote_records.h"

namespace quvix::handlers::listing {
namespace {

using json = nlohmann::json;

class SheinListingTest : public ::testing::Test {
 protected:
  // The size order gives each variant, by position, the number of its photo. The loop appends
  // photos 6 to 13, so that carousels may name numbers above five, and 7 and 8 are the colour
  // blocks that the S part of a carousel group names.
  SheinListingTest() : in_(FixtureInput(5, "shein.json", models::kMbcontent)) {
    in_.product.single_shunxu = "1#2#3";
    for (int i = 1; i <= 8; ++i) in_.photos.full.push_back(Photo(i + 5));
    in_.colour_blocks = {{7, "https://blocks/7.jpg"}, {8, "https://blocks/8.jpg"}};
  }

  // Clearing the progress first means that the warnings seen after a call belong to that build
  // alone, also when a test builds in a loop.
  Result<json> Build(const std::string& lunbo) {
    SetCarousel(in_, lunbo);
    progress_.clear();
    return BuildSheinListing(in_, progress_);
  }

  ListingInput in_;
  std::vector<std::string> progress_;
};

TEST_F(SheinListingTest, EachSkcTakesItsGroup) {
  // Groups are split by '|' and go to the SKCs in order. In "1#2F3S7" photos 1 and 2 are the
  // detail pictures, F3 names the square picture and S7 the colour block, all for SKC 101.
  auto record = Build("1#2F3S7|4#5F6S8");
  ASSERT_TRUE(record.ok()) << record.error();
  json skcs = Inner(*record, "skcValueInfo");
  ASSERT_EQ(skcs.size(), 2u);
  const json& red = skcs["101"];
  EXPECT_EQ(red["valueName"], "Red");
  EXPECT_EQ(red["valueNameCn"], "红色");
  EXPECT_EQ(red["detail"], json::array({Photo(1), Photo(2)}));
  // The type number follows the picture's role: 1 for the first detail picture, 2 for the second,
  // 5 for the colour block and 6 for the square one.
  EXPECT_EQ(red["detailImgs"][0], json({{"type", 1}, {"url", Photo(1)}, {"id", ""}}));
  EXPECT_EQ(red["detailImgs"][1]["type"], 2);
  EXPECT_EQ(red["square"], Photo(3));
  EXPECT_EQ(red["squareImg"], json({{"type", 6}, {"url", Photo(3)}, {"id", ""}}));
  EXPECT_EQ(red["piece"], "https://blocks/7.jpg");
  EXPECT_EQ(red["pieceImg"]["type"], 5);
  EXPECT_EQ(red["shelfWay"], "");  // the quote's own values are not kept
  const json& blue = skcs["102"];
  EXPECT_EQ(blue["detail"], json::array({Photo(4), Photo(5)}));
  EXPECT_EQ(blue["square"], Photo(6));
  EXPECT_EQ(blue["piece"], "https://blocks/8.jpg");
  EXPECT_TRUE(progress_.empty());

  json variants = Inner(*record, "variantListStr");
  // The images of a variant are JSON text inside the JSON text of the variant list, so they are
  // unpacked a second time. The first variant has 1 in the size order and gets photo 1.
  EXPECT_EQ(Inner(variants[0], "images"), json::array({{{"type", 1}, {"url", Photo(1)}, {"id", ""}}}));
  EXPECT_EQ((*record)["mainImage"], Photo(1));
  EXPECT_EQ((*record)["categoryId"], 33);
  EXPECT_EQ((*record)["skcAttributeId"], "27");
  EXPECT_EQ((*record)["skcAttributeName"], "颜色");
  EXPECT_EQ((*record)["productTypeId"], 7);
  EXPECT_EQ((*record)["currency"], "CNY");
  EXPECT_EQ((*record)["supplierCode"], "88");
  EXPECT_TRUE((*record)["fullCid"].is_null());
  EXPECT_EQ((*record)["description"], "desc");
  EXPECT_EQ((*record)["siteDetailImageInfoList"], "");
}

TEST_F(SheinListingTest, MalformedGroupsDropTheirSkcWithAWarning) {
  // A group with S before F, or with neither, loses its SKC, and so does an SKC without a group;
  // the other SKC is still built. In the last row the form is right but block 99 and photo 99 do
  // not exist: both SKCs stay, with empty values and no warning.
  const struct {
    const char* lunbo;
    std::vector<std::string> kept;
    std::string warned;
  } cases[] = {
      {"1#2S7F3|4F6S8", {"102"}, "101"},
      {"1#2|4F6S8", {"102"}, "101"},
      {"1F3S7", {"101"}, "102"},  // no group for the second SKC
      {"1F3S99|F99S8", {"101", "102"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lunbo);
    auto record = Build(c.lunbo);
    ASSERT_TRUE(record.ok()) << record.error();
    json skcs = Inner(*record, "skcValueInfo");
    std::vector<std::string> kept;
    // A json object iterates in key order, so the list can be compared directly with the sorted
    // keys of the table.
    for (auto it = skcs.begin(); it != skcs.end(); ++it) kept.push_back(it.key());
    EXPECT_EQ(kept, c.kept);
    if (c.warned.empty()) {
      EXPECT_TRUE(progress_.empty());
      EXPECT_EQ(skcs["101"]["piece"], "");  // block 99 does not exist
      EXPECT_EQ(skcs["102"]["detail"], json::array());
      EXPECT_EQ(skcs["102"]["square"], "");
    } else {
      ASSERT_EQ(progress_.size(), 1u);
      EXPECT_NE(progress_[0].find("skc=" + c.warned), std::string::npos) << progress_[0];
    }
  }
}

TEST_F(SheinListingTest, SiteImageGroupsWhenThePhotosDescribe) {
  // With this setting the text description is left empty and the photos of each group go into the
  // site details instead.
  in_.settings.public_description = 1;
  auto record = Build("1#9#2F3S7|4#5F6S8");
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ((*record)["description"], "");
  json site = Inner(*record, "siteDetailImageInfoList");
  const json& red = site["101"][0];
  // The code is the supplier code 88 plus the group's index from 0, so the second SKC gets "88-1".
  EXPECT_EQ(red["imageGroupCode"], "88-0");
  EXPECT_EQ(site["102"][0]["imageGroupCode"], "88-1");
  ASSERT_EQ(red["imageInfoList"].size(), 3u);  // 9 is within the thirteen photos
  // imageSort counts from 1 by place in the group: in "1#9#2" photo 2 stands third and gets 3.
  EXPECT_EQ(red["imageInfoList"][2], json({{"imageItemId", nullptr}, {"imageSort", 3}, {"imageUrl", Photo(2)}}));
  EXPECT_EQ(red["siteList"], json::array({{{"channel", ""}, {"mainSite", ""}, {"site", "shein-us"}}}));
}

TEST_F(SheinListingTest, VariantsBeyondTheSizeOrderKeepTheirImagesAndAddNoSkc) {
  // The third variant has no element here. It stays in the list with an empty image array, and the
  // SKC that it alone brings in is not built.
  in_.product.single_shunxu = "1#2";
  auto record = Build("1F3S7|4F6S8");
  ASSERT_TRUE(record.ok()) << record.error();
  json variants = Inner(*record, "variantListStr");
  EXPECT_EQ(variants[2]["images"], "[]");
  EXPECT_EQ(Inner(*record, "skcValueInfo").size(), 1u);
}

TEST_F(SheinListingTest, Stops) {
  // Each case spoils one input that is otherwise complete, and the whole error text is compared,
  // so a stop at a different check would show.
  const struct {
    const char* name;
    std::function<void(ListingInput&)> change;
    std::string error;
  } cases[] = {
      {"no variant in the size order", [](ListingInput& in) { in.product.single_shunxu = "#"; }, "skuv2keys 为0 "},
      {"site details missing", [](ListingInput& in) { in.quote.mainproductskuspec = ""; },
       "【PublicProduct】---5-1--old_siteDetailImageInfoList_str 为空--id=7"},
      {"SKC values not an object", [](ListingInput& in) { in.quote.optionvalue = "[]"; },
       "【PublicProduct】--解析JSON失败--4-3---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The input is put back after each case, so the changes do not add up and each error has a
    // single cause.
    ListingInput saved = in_;
    c.change(in_);
    auto record = Build("1F3S7");
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.error(), c.error);
    in_ = saved;
  }
}

}  // namespace
}  // namespace quvix::handlers::listing
