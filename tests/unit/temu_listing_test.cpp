/*
 * Checks how a quoted listing, a product, its photos and the shop settings are merged into one
 * Temu listing record. The fixture fills a shared input from a stored quote row, each test changes
 * a few fields, and Build derives the carousel and runs the builder on it. The input outlives a
 * Build call, so a setting made early in a test still applies to later builds in that test. The
 * SKC and variant lists sit in the record as JSON text and are parsed a second time before they
 * are checked. Failures arrive as error results, while lesser problems are added to the progress
 * messages.
 */
#include "handlers/listing/temu_listing.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quvix::handlers::listing {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// The quote row of tests/fixtures/publish: two SKCs (red, blue), three variants.
models::Quote FixtureQuote() {
  // If the file cannot be opened the text stays empty and json::parse throws, so the test stops
  // while the fixture is being constructed.
  std::ifstream in(std::filesystem::path(testing::SourceDir()) / "tests/fixtures/publish/temu_quote.json");
  std::stringstream text;
  text << in.rdbuf();
  json row = json::parse(text.str());
  platform::Row fields;
  // The row is filled with text only. A string goes in bare, because dump() would put quotation
  // marks around it; other values use their JSON form, so a number 5 becomes "5" and a nested list
  // becomes its JSON text.
  for (auto it = row.begin(); it != row.end(); ++it)
    fields.Set(it.key(), it->is_string() ? it->get<std::string>() : it->dump());
  return models::QuoteFromRow(fields);
}

class TemuListingTest : public ::testing::Test {
 protected:
  // The quote has three variants, and single_shunxu gives one photo position for each. The tests
  // that need fewer positions or groups overwrite it before they build.
  TemuListingTest() {
    in_.shop_id = "9001";
    in_.quote = FixtureQuote();
    in_.product.id = 7;
    in_.product.goods_title = "新款帽子";
    in_.product.english_title = "New hat";
    in_.product.newxinghao = "HX-88";
    in_.product.single_shunxu = "1#2#3";
    // The three photo lists run in parallel: the same index means the same photo in each, so they
    // must stay equally long. Counting starts at 1 so that position n in an order text is the
    // photo P(n).
    for (int i = 1; i <= 5; ++i) {
      in_.photos.full.push_back("https://album/p" + std::to_string(i) + ".jpg");
      in_.photos.stored.push_back("p" + std::to_string(i) + ".jpg");
      in_.photos.sizes.push_back("800|1000");
    }
  }

  // The order text is stored in the product and also turned into the carousel, so the two always
  // agree. Progress is cleared so that messages from an earlier build in the same test cannot
  // satisfy or break a check.
  Result<json> Build(const std::string& lunbo = "") {
    in_.product.lunbo_shunxu = lunbo;
    in_.carousel = ApplyCarouselRule(lunbo, in_.photos.full);
    progress_.clear();
    return BuildTemuListing(in_, progress_);
  }

  // A third SKC (white) for the quote.
  void AddThirdSkc() {
    // The quote keeps its SKC list as JSON text, so it is parsed, extended and written back. The
    // new SKC has a single picture and no code of its own.
    json skcs = json::parse(in_.quote.mainproductskuspec);
    skcs.push_back(
        {{"parentSpecId", 1001}, {"specId", 13}, {"specName", "白色"}, {"previewImgUrls", "https://q/w1.jpg"}});
    in_.quote.mainproductskuspec = skcs.dump();
  }

  // The key must be present: on a const json, operator[] does not add a missing one.
  static json Skcs(const json& record) { return json::parse(record["mainProductSkuSpecReqs"].get<std::string>()); }
  static json Variants(const json& record) { return json::parse(record["variationListStr"].get<std::string>()); }
  static std::string P(int i) { return "https://album/p" + std::to_string(i) + ".jpg"; }

  // GoogleTest creates a new fixture for each test, so changes to the input last for one test
  // only.
  TemuInput in_;
  std::vector<std::string> progress_;
};

// In the order text "|" separates the SKCs and "#" the photo positions of one SKC. Red has three
// pictures and gets two positions, so its third picture stays; blue has two of each and is
// replaced entirely.
TEST_F(TemuListingTest, SkcGroupsRewriteEachSkcsPictures) {
  auto record = Build("1#2|3#4");
  ASSERT_TRUE(record.ok()) << record.error();
  json skcs = Skcs(*record);
  // Fewer positions than pictures: the first ones are replaced, the rest stay.
  EXPECT_EQ(skcs[0]["previewImgUrls"], P(1) + "|" + P(2) + "|https://q/r3.jpg");
  EXPECT_EQ(skcs[1]["previewImgUrls"], P(3) + "|" + P(4));
  // Grouped orders leave the main image empty, unlike a plain order, where it is the joined
  // carousel.
  EXPECT_EQ((*record)["mainImage"], "");
  EXPECT_EQ((*record)["draftImgUrl"], "");
  EXPECT_TRUE(progress_.empty());
}

// Two groups against three SKCs is refused, and the message carries both counts, 2 for the
// product's own list and 3 for the quote's.
TEST_F(TemuListingTest, SkcGroupCountMustMatchTheQuote) {
  AddThirdSkc();
  auto record = Build("1#2|3#4");
  ASSERT_FALSE(record.ok());
  EXPECT_EQ(record.error(), "自己填写的轮播skc顺序列表长度和 引用商品的轮播skc列表长度不一致，--自己的=2--引用的=3");
}

// Without a "|" the order is handed out one photo per SKC, and each photo replaces only the first
// picture. With "2#1" red starts with photo 2 and blue with photo 1, while white finds none left
// and keeps its own picture.
TEST_F(TemuListingTest, PlainCarouselGivesOnePhotoPerSkcUntilItRunsOut) {
  AddThirdSkc();
  auto record = Build("2#1");
  ASSERT_TRUE(record.ok()) << record.error();
  json skcs = Skcs(*record);
  EXPECT_EQ(skcs[0]["previewImgUrls"], P(2) + "|https://q/r2.jpg|https://q/r3.jpg");
  EXPECT_EQ(skcs[1]["previewImgUrls"], P(1) + "|https://q/b2.jpg");
  EXPECT_EQ(skcs[2]["previewImgUrls"], "https://q/w1.jpg");
  // Running out of photos is reported as a progress message and the record is still built, whereas
  // a wrong number of groups is an error.
  EXPECT_EQ(progress_, std::vector<std::string>{"[LOCALUP]---轮播图数量不能小于skc数量"});
  EXPECT_EQ((*record)["mainImage"], P(2) + "|" + P(1));
}

// With no order the whole album replaces the pictures of every SKC, so none of the quote's own
// pictures survive, however many there were.
TEST_F(TemuListingTest, NoCarouselOrderGivesEverySkcEveryPhoto) {
  auto record = Build("");
  ASSERT_TRUE(record.ok()) << record.error();
  const std::string all = P(1) + "|" + P(2) + "|" + P(3) + "|" + P(4) + "|" + P(5);
  for (const auto& skc : Skcs(*record)) EXPECT_EQ(skc["previewImgUrls"], all);
  EXPECT_EQ((*record)["mainImage"], all);
  EXPECT_EQ((*record)["materialImgUrl"], P(1));
}

TEST_F(TemuListingTest, SingleSkcModeNeedsGroups) {
  in_.settings.use_single_skc = 1;
  auto record = Build("1#2");
  ASSERT_FALSE(record.ok());
  EXPECT_EQ(record.error(), "【PublicProduct】---4--1-1--启用单组skc 替换，必须包含|-");
  // One group is enough in that mode, and it rewrites the first SKC only.
  auto grouped = Build("3#4|");
  ASSERT_TRUE(grouped.ok()) << grouped.error();
  // The text "3#4|" has one filled group, so red gets photos 3 and 4 and keeps its third picture.
  // The group count is not held against the two SKCs in this mode.
  EXPECT_EQ(Skcs(*grouped)[0]["previewImgUrls"], P(3) + "|" + P(4) + "|https://q/r3.jpg");
  EXPECT_EQ(Skcs(*grouped)[1]["previewImgUrls"], "https://q/b1.jpg|https://q/b2.jpg");
}

// A plain order may be shorter than the variant list. Positions 1 and 3 go to the first two
// variants in turn, and the third keeps both its picture and its code, even though codes are
// switched on.
TEST_F(TemuListingTest, SizeOrderShorterThanVariantsLeavesTheRestAsQuoted) {
  in_.product.single_shunxu = "1#3";
  in_.settings.use_huohao_sku = 1;  // codes become the model number where the variant is touched
  auto record = Build();
  ASSERT_TRUE(record.ok()) << record.error();
  json variants = Variants(*record);
  EXPECT_EQ(variants[0]["thumbUrl"], P(1));
  EXPECT_EQ(variants[1]["thumbUrl"], P(3));
  EXPECT_EQ(variants[0]["extCode"], "HX-88");
  EXPECT_EQ(variants[1]["extCode"], "HX-88");
  EXPECT_EQ(variants[2]["thumbUrl"], "https://q/t3.jpg");
  EXPECT_EQ(variants[2]["extCode"], "B-S");
  EXPECT_EQ(variants[2]["productSkuSpecReqs"], "");
}

// Unlike a plain order, a grouped one must have exactly one group per variant: "1|2" is refused
// for three variants. In "2#1|3|4" the first variant gets photos 2 and 1 in that order and the
// third gets photo 4.
TEST_F(TemuListingTest, SizeGroupsMustMatchTheVariants) {
  in_.product.single_shunxu = "1|2";
  auto record = Build();
  ASSERT_FALSE(record.ok());
  EXPECT_EQ(record.error(), "自己填写的尺码顺序列表长度和 引用商品的尺码列表长度不一致，--自己的=2--引用的=3");
  in_.product.single_shunxu = "2#1|3|4";
  record = Build();
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(Variants(*record)[0]["thumbUrl"], P(2) + "|" + P(1));  // as many positions as pictures: a new list
  EXPECT_EQ(Variants(*record)[2]["thumbUrl"], P(4));
}

TEST_F(TemuListingTest, SkuTemplatesMatchEitherOptionOrBoth) {
  in_.settings.use_huohao_sku = 1;
  in_.settings.use_huohao_sku_mb = 1;
  // The first text of a template is matched against an option or both options joined by "|", and
  // the second builds the code. From HX-88, "#####1" takes the part before the dash and gives
  // HX-S, while "#####" takes the whole and gives HX-88-M.
  in_.sku_templates = {{"红色|M", "#####-M", 0}, {"S", "#####1-S", 0}};
  auto record = Build();
  ASSERT_TRUE(record.ok()) << record.error();
  json variants = Variants(*record);
  EXPECT_EQ(variants[0]["extCode"], "HX-S");     // second option "S"
  EXPECT_EQ(variants[1]["extCode"], "HX-88-M");  // both options joined
  EXPECT_EQ(variants[2]["extCode"], "HX-S");     // " S " trimmed
}

TEST_F(TemuListingTest, SkcCodesFromTemplatesOrModelNumber) {
  in_.settings.use_huohao = 1;
  auto record = Build();
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(Skcs(*record)[0]["extCode"], "HX-88");
  // Once templates are switched on, the plain model number is no longer the fallback. Red has no
  // template and returns to the quote's code, although use_huohao is still set.
  in_.settings.use_huohao_skc_mb = 1;
  in_.skc_templates = {{"蓝色", "#####-BLUE", 0}};
  record = Build();
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(Skcs(*record)[0]["extCode"], "SKC-R");  // no template: the quote's code
  EXPECT_EQ(Skcs(*record)[1]["extCode"], "HX-88-BLUE");
}

TEST_F(TemuListingTest, SizeReplacementWritesTheProductsValues) {
  in_.settings.use_variant_size_replace = 1;
  // Only two positions are given, so the third variant is left alone and can show that the
  // replacement stops at the variants in the order.
  in_.product.single_shunxu = "1#2";
  in_.task_text = {12, 8.5f, 3, 0.25f, 12.5f, 19.9f, "帽子"};
  auto record = Build();
  ASSERT_TRUE(record.ok()) << record.error();
  json v = Variants(*record)[0];
  // Prices are multiplied by 100, lengths by 10 and weight by 1000: 12.5 becomes 1250, 8.5 becomes
  // 85 and 0.25 becomes 250. The float 19.9f lies slightly below 19.9, so cutting off the exact
  // product would give 1989 and not the expected 1990.
  EXPECT_EQ(v["supplierPrice"], 1250);
  EXPECT_EQ(v["suggestedPrice"], 1990);
  EXPECT_EQ(v["suggestedPriceCurrencyType"], "CNY");
  EXPECT_EQ(v["length"], 120);
  EXPECT_EQ(v["width"], 85);
  EXPECT_EQ(v["weight"], 250);
  EXPECT_EQ(Variants(*record)[2]["length"], 100);  // untouched variant keeps the quote's value
}

TEST_F(TemuListingTest, SpecificationsFromVariantTemplates) {
  in_.settings.use_variant_mb = 1;
  in_.settings.use_variant_size_replace = 1;
  in_.task_text.category = "帽子";
  // The number picks the source of the new name: 1 yields the task's category and 2 the model
  // number. The colour name is listed twice, so the result shows that the earlier entry is the one
  // used.
  in_.variant_templates = {{"颜色", "", 1}, {"尺码", "", 2}, {"颜色", "", 2}};
  auto record = Build();
  ASSERT_TRUE(record.ok()) << record.error();
  json variants = Variants(*record);
  json specs = json::parse(variants[0]["productSkuSpecReqs"].get<std::string>());
  EXPECT_EQ(specs[0]["specName"], "帽子");  // first matching template wins
  EXPECT_EQ(specs[1]["specName"], "HX-88");
  EXPECT_EQ(variants[1]["productSkuSpecReqs"], "null");  // "[]" is sent as null
}

// Each photo becomes one block, whose priority is its zero-based index written as text, so the
// fifth has "4". The size text "800|1000" is split into a numeric width and height.
TEST_F(TemuListingTest, DescriptionFromPhotosNeedsTheirSizes) {
  in_.settings.public_description = 1;
  auto record = Build();
  ASSERT_TRUE(record.ok()) << record.error();
  json blocks = json::parse((*record)["description"].get<std::string>());
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[4]["priority"], "4");
  EXPECT_EQ(blocks[0]["contentList"][0], (json{{"imgUrl", P(1)}, {"width", 800}, {"height", 1000}}));
  in_.photos.sizes[2] = "";
  record = Build();
  ASSERT_FALSE(record.ok());
  EXPECT_TRUE(record.error().starts_with("【PublicProduct】-图片尺寸加载出错-7---1-Error --error-: "))
      << record.error();
  // The third size is still empty at this point. The build succeeds because the quote's own
  // description is used and the photo sizes are not needed.
  in_.settings.public_description = 0;
  record = Build();
  ASSERT_TRUE(record.ok());
  EXPECT_EQ((*record)["description"], in_.quote.description);
}

// A key under absent must be missing from the record altogether; an empty value there would fail
// the check.
struct ShopTypeCase {
  int shop_type;
  int english_title;
  std::map<std::string, json> keys;
  std::vector<std::string> absent;
};

TEST_F(TemuListingTest, ShopTypesAddTheirOwnKeys) {
  // Type 2 is listed twice to show the title switch: with 0 the product's goods title goes under
  // "en", with 1 its English title. Type 1 has the key too, but with empty text.
  const ShopTypeCase cases[] = {
      {3,
       0,
       {{"certificationInfo", "CERT"},
        {"costTemplateid", "C9"},
        {"importDesignation", "ID"},
        {"fulfillmentType", "1"},
        {"shipmentLimitDay", "2"},
        {"outGoodsSn", "HX-88"},
        {"customizedTechnologyReq", ""}},
       {"shipmentLimitSecond"}},
      {2,
       0,
       {{"shipmentLimitSecond", "172800"},
        {"freightTemplateId", "F7"},
        {"productWarehouseRouteReq", "{\"w\":1}"},
        {"productNameI18n", "{\"en\":\"新款帽子\"}"}},
       {"outGoodsSn"}},
      {2, 1, {{"productNameI18n", "{\"en\":\"New hat\"}"}}, {}},
      {1, 0, {{"customizedTechnologyReq", "CT"}, {"productNameI18n", ""}}, {"outGoodsSn", "freightTemplateId"}},
      {14,
       1,
       {{"customizedTechnologyReq", "CT"}, {"productNameI18n", "{\"en\":\"New hat\"}"}},
       {"shipmentLimitSecond"}},
  };
  for (const auto& c : cases) {
    in_.shop_type = c.shop_type;
    in_.settings.english_title = c.english_title;
    auto record = Build();
    ASSERT_TRUE(record.ok()) << record.error();
    // On a json that is not const, operator[] adds a missing key as null. None of the expected
    // values is null, so a missing key still shows up as a mismatch.
    for (const auto& [key, value] : c.keys) EXPECT_EQ((*record)[key], value) << c.shop_type << " " << key;
    for (const auto& key : c.absent) EXPECT_FALSE(record->contains(key)) << c.shop_type << " " << key;
  }
}

TEST_F(TemuListingTest, RecordValuesAndKeyOrder) {
  in_.op = 1;
  auto record = Build("3#1");
  ASSERT_TRUE(record.ok()) << record.error();
  const json& r = *record;
  EXPECT_TRUE(r["id"].is_null());
  EXPECT_EQ(r["op"], 1);
  EXPECT_EQ(r["shopId"], "9001");
  EXPECT_EQ(r["categoryId"], "123");
  EXPECT_EQ(r["categoryType"], 0);
  EXPECT_EQ(r["personalizationSwitch"], 1);
  EXPECT_EQ(r["packageShape"], "1");
  EXPECT_EQ(r["region2Id"], "44");
  EXPECT_EQ(r["productName"], "新款帽子");
  EXPECT_EQ(r["dxmVideoId"], "0");
  EXPECT_EQ(r["basePlate"], "BP");
  EXPECT_EQ(r["sensitiveAttr"], "SA");
  EXPECT_EQ(r["materialImgUrl"], P(1));  // material image from the first photo unless asked
  // This setting takes the first number of the order as a position in the album. For "2#1" that is
  // photo 2; the second entry of the carousel would have been photo 1. For "3#1" the 3 exceeds the
  // two listed positions, so photo 1 is used.
  in_.settings.first_sucai_image = 1;
  EXPECT_EQ((*Build("2#1"))["materialImgUrl"], P(2));
  EXPECT_EQ((*Build("3#1"))["materialImgUrl"], P(1));  // larger than the listed count: first photo

  // Listing keys ascending; nested records with exactly their own keys, in their order.
  ojson written = ojson::parse(r.dump());
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // The nested lists are text in the record, so they keep the order in which the builder wrote
  // them. Parsing them as ordered_json preserves it, while plain json would sort the keys and hide
  // a change.
  ojson variant = ojson::parse(r["variationListStr"].get<std::string>())[0];
  EXPECT_EQ(variant.begin().key(), "id");
  EXPECT_EQ(variant.size(), 26u);
  EXPECT_FALSE(variant.contains("dropMe"));
  EXPECT_EQ(variant["height"], 20.5);
  // This record was built with "3#1", so blue, the second SKC, gets photo 1 in first place and
  // keeps its second picture.
  ojson skc = ojson::parse(r["mainProductSkuSpecReqs"].get<std::string>())[1];
  EXPECT_EQ(
      skc.dump(),
      R"({"parentSpecId":1001,"parentSpecName":"颜色","specId":"12","specName":"蓝色","previewImgUrls":"https://album/p1.jpg|https://q/b2.jpg","extCode":"SKC-B","productSkcId":"502"})");
}

// Each row names the quote field to break through a pointer to member, so one loop can cover
// different fields.
TEST_F(TemuListingTest, BrokenQuoteListsStop) {
  struct Case {
    std::string models::Quote::*field;
    const char* text;
    const char* error_start;
  };
  const Case cases[] = {
      {&models::Quote::mainproductskuspec, "[{\"specName\": 5, \"x\": 1}]",
       "【PublicProduct】---json解析出错-4-4--error-: "},
      {&models::Quote::variationliststr, "not json", "Error unmarshaling JSON---5-9: "},
      {&models::Quote::mbcontent, "", "【PublicProduct】---json解析出错--7--2-1-error-: "},
  };
  for (const auto& c : cases) {
    // The quote is restored after each row. Otherwise a field broken earlier would still be broken
    // in the next row and could produce its error instead.
    models::Quote saved = in_.quote;
    in_.quote.*c.field = c.text;
    auto record = Build();
    ASSERT_FALSE(record.ok()) << c.text;
    EXPECT_TRUE(record.error().starts_with(c.error_start)) << record.error();
    in_.quote = saved;
  }
  // A short SKC text sends no SKCs at all.
  in_.quote.mainproductskuspec = "[]";
  // An empty list is valid JSON and no error, in contrast to the broken texts above. The record
  // then holds empty text for the SKCs, not "[]".
  auto record = Build();
  ASSERT_TRUE(record.ok());
  EXPECT_EQ((*record)["mainProductSkuSpecReqs"], "");
}

}  // namespace
}  // namespace quvix::handlers::listing
