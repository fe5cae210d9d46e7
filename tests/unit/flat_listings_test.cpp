// The Mercado, Shopee and Ozon record builders against their quote fixtures.
#include <gtest/gtest.h>

#include "handlers/listing/families.h"
#include "listing_input.h"
#include "models/quote_records.h"

namespace quvix::handlers::listing {
namespace {

using json = nlohmann::json;

// Sets the carousel on the caller's input, so a later build with the same input starts from the
// new one, and drops the progress lines.
Result<json> Build(RecordBuilder build, ListingInput& in, const std::string& lunbo) {
  SetCarousel(in, lunbo);
  std::vector<std::string> progress;
  return build(in, progress);
}

// A failed build is reported here and comes back as an empty object, because an error result holds
// no record to read.
json Built(RecordBuilder build, ListingInput& in, const std::string& lunbo) {
  auto record = Build(build, in, lunbo);
  EXPECT_TRUE(record.ok()) << record.error();
  return record.ok() ? *record : json::object();
}

ListingInput Mercado() { return FixtureInput(8, "mercado.json", models::kMbcontentMkdqq); }
ListingInput Shopee() { return FixtureInput(12, "shopee.json", models::kMbcontentXpqq); }
ListingInput Ozon() { return FixtureInput(13, "ozon.json", models::kMbcontentOzdqt); }

TEST(MercadoListing, EveryVariantShowsTheCarouselAndPricesAreShortText) {
  ListingInput in = Mercado();
  json record = Built(BuildMercadoListing, in, "2#1");
  // The carousel 2#1 becomes photo 2 and then photo 1, joined by a bar, for every variant alike.
  for (const auto& v : Inner(record, "variationListStr")) EXPECT_EQ(v["imgUrl"], Photo(2) + "|" + Photo(1));
  EXPECT_EQ(record["price"], "9.9");
  EXPECT_EQ(record["netProceedsPrice"], "7.5");
  EXPECT_EQ(record["hasVariation"], 1);
  EXPECT_EQ(record["categoryId"], "MLM1");
  EXPECT_EQ(record["description"], "d");
  EXPECT_TRUE(record["productId"].is_null());
  // With the carousel split into groups by a bar, the first variant gets no picture.
  EXPECT_EQ(Inner(Built(BuildMercadoListing, in, "1|2"), "variationListStr")[0]["imgUrl"], "");
}

TEST(MercadoListing, TemplatesMatchBothOptionOrdersAndRewriteTheAttributes) {
  ListingInput in = Mercado();
  in.settings.use_huohao_sku = 1;
  in.settings.use_huohao_sku_mb = 1;
  // The run of # is replaced by 88, so A-##### gives A-88.
  in.sku_templates = {Tpl("M|Blue", "B-#####"), Tpl("Red|S", "A-#####")};
  json variants = Inner(Built(BuildMercadoListing, in, ""), "variationListStr");
  EXPECT_EQ(variants[0]["variationSku"], "A-88");
  // The attributes are JSON text inside the variant and carry the SKU as well, so both places must
  // change together.
  EXPECT_EQ(json::parse(variants[0]["attributes"].get<std::string>())[0]["value_name"], "A-88");
  EXPECT_EQ(variants[1]["variationSku"], "B-88");  // Blue|M read the other way round

  json three = json::parse(in.quote.variationliststr);
  // Three options do not fit the two-part template keys, and the whole build stops instead of
  // leaving the variant out.
  three[0]["optionValue"] = R"({"a":"1","b":"2","c":"3"})";
  in.quote.variationliststr = three.dump();
  auto record = Build(BuildMercadoListing, in, "");
  ASSERT_FALSE(record.ok());
  // rfind from position 0 tests for a prefix; the text after it is left open.
  EXPECT_EQ(record.error().rfind("Error unmarshaling JSON---6-2-: ", 0), 0u) << record.error();
}

TEST(ShopeeListing, ColourImagesItemSkuAndNumbers) {
  ListingInput in = Shopee();
  // Photos picked per colour: the first position, 3, goes to Red and the second, 1, to Blue.
  in.product.single_shunxu = "3#1";
  json record = Built(BuildShopeeListing, in, "1");
  json images = Inner(record, "variationImage");
  EXPECT_EQ(images["Color"]["Red"], Photo(3));
  EXPECT_EQ(images["Color"]["Blue"], Photo(1));
  EXPECT_EQ(record["itemSku"], "IS-88");
  // A JSON boolean here but the number 1 in a Mercado record; the two do not compare equal.
  EXPECT_EQ(record["hasVariation"], true);
  EXPECT_EQ(record["originalPrice"], "19.9");
  EXPECT_EQ(record["weight"], "0.25");
  EXPECT_EQ(record["daysToShip"], 3);
  EXPECT_EQ(record["normalStock"], "0");
  EXPECT_EQ(record["packageLength"], "0");
  EXPECT_EQ(record["descriptionType"], "extended");
  EXPECT_EQ(record["condition"], "NEW");
  EXPECT_EQ(record["option1"], "Color");
  EXPECT_EQ(record["discountInfo"], "DI");
  EXPECT_FALSE(record.contains("dxmState"));

  in.platform["itemSku"] = "X";
  EXPECT_EQ(Built(BuildShopeeListing, in, "1")["itemSku"], "88");
  in.settings.public_description = 1;
  const std::string description = Built(BuildShopeeListing, in, "1")["descriptionInfoStr"];
  EXPECT_EQ(description.rfind("d<img referrerpolicy=\"no-referrer\" src=\"" + Photo(1) + "\" />", 0), 0u)
      << description;
  // Photo 5 is not in the carousel 1, so the description takes its pictures from more than the
  // carousel.
  EXPECT_NE(description.find(Photo(5)), std::string::npos);
}

TEST(ShopeeListing, TemplatesMatchTheOptionsAsTheyStand) {
  ListingInput in = Shopee();
  in.settings.use_huohao_sku = 1;
  in.settings.use_huohao_sku_mb = 1;
  in.sku_templates = {Tpl("Red|S", "#####-RS"), Tpl("Red|M ", "#####-RM")};
  json models_list = Inner(Built(BuildShopeeListing, in, ""), "variationListStr");
  EXPECT_EQ(models_list[0]["modelSku"], "88-RS");
  EXPECT_EQ(models_list[1]["modelSku"], "X-2");  // untrimmed content never matches
  EXPECT_EQ(models_list[2]["modelSku"], "X-3");
}

TEST(ShopeeListing, UnreadableVariationImagesStop) {
  ListingInput in = Shopee();
  // A bare link is not JSON, and the build stops instead of giving a record without colour
  // pictures.
  in.quote.chima = "https://img/v.jpg";
  auto record = Build(BuildShopeeListing, in, "");
  ASSERT_FALSE(record.ok());
  EXPECT_EQ(record.error(), "【xp_quantuo】-6--4-");
}

TEST(OzonListing, PicturesPerVariantFromTheCarousel) {
  const struct {
    const char* lunbo;
    // One group serves several variants: 2#1#3 gives main photo 2 and images 2 and 3, without
    // photo 1. With a bar the groups go to the variants in turn, so 2#1#3|4#5 gives variant 1 main
    // photo 2 and image 3, variant 2 main photo 4 and image 5, and variant 3 keeps the quote's
    // pictures. In 9#1 the main picture falls back to the quote's and the images stay empty; an
    // empty carousel leaves both as quoted.
    std::vector<std::pair<std::string, std::string>> pictures;  // mainImage, images per variant
  } cases[] = {
      {"2#1#3", {{Photo(2), Photo(2) + ";" + Photo(3)}, {Photo(2), Photo(2) + ";" + Photo(3)}}},
      {"2#1#3|4#5",
       {{Photo(2), Photo(3)}, {Photo(4), Photo(5)}, {"https://q/main.jpg", "https://q/a.jpg;https://q/b.jpg"}}},
      {"9#1", {{"https://q/main.jpg", ""}}},
      {"", {{"https://q/main.jpg", "https://q/a.jpg;https://q/b.jpg"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lunbo);
    ListingInput in = Ozon();
    json variants = Inner(Built(BuildOzonListing, in, c.lunbo), "variantListStr");
    for (size_t i = 0; i < c.pictures.size(); ++i) {
      EXPECT_EQ(variants[i]["mainImage"], c.pictures[i].first) << i;
      EXPECT_EQ(variants[i]["images"], c.pictures[i].second) << i;
    }
  }
}

TEST(OzonListing, TemplatesKeyedByTheFirstPositiveDictionaryId) {
  ListingInput in = Ozon();
  in.settings.use_huohao_sku = 1;
  in.settings.use_huohao_sku_mb = 1;
  // Variant 1: first values 1 (size) then 61574; the first positive one is the key.
  in.sku_templates = {Tpl("红色|61574", "R-#####"), Tpl("S|1", "S-#####"), Tpl("x|0", "Z-#####")};
  json record = Built(BuildOzonListing, in, "");
  json variants = Inner(record, "variantListStr");
  EXPECT_EQ(variants[0]["sku"], "S-88");
  EXPECT_EQ(Inner(variants[0], "variantAttribute")[1]["values"][0]["dictionary_value_id"],
            "61574");  // copied as it was

  json list = json::parse(in.quote.variationliststr);
  // The attributes are JSON text inside the JSON text of the list, so they are parsed and dumped
  // at both levels.
  json attributes = json::parse(list[0]["variantAttribute"].get<std::string>());
  for (auto& a : attributes) a["values"][0].erase("dictionary_value_id");
  list[0]["variantAttribute"] = attributes.dump();
  in.quote.variationliststr = list.dump();
  variants = Inner(Built(BuildOzonListing, in, ""), "variantListStr");
  EXPECT_EQ(variants[0]["sku"], "Z-88");  // no positive id: only a template keyed 0

  // A missing id counts as 0, but one that is no number stops the build.
  attributes[0]["values"][0]["dictionary_value_id"] = "abc";
  list[0]["variantAttribute"] = attributes.dump();
  in.quote.variationliststr = list.dump();
  auto bad = Build(BuildOzonListing, in, "");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("[PullSku]插入 fa_template_replace---2-  失败   ", 0), 0u) << bad.error();
}

TEST(OzonListing, TheMergeAttributeNamesTheModel) {
  ListingInput in = Ozon();
  json record = Built(BuildOzonListing, in, "");
  EXPECT_EQ(Inner(record, "mergeAttribute")[0]["values"][0]["value"], "88");
  EXPECT_EQ(record["vat"], 0.2);
  EXPECT_EQ(record["newCategoryId"], "17028");
  EXPECT_EQ(record["content"], "OC");
  EXPECT_EQ(record["dxmOfflineState"], "");
  EXPECT_EQ(record["dxmState"], "offline");
  // An empty mergeAttribute is an error, not a way to leave the model name out.
  in.platform["mergeAttribute"] = "";
  EXPECT_FALSE(Build(BuildOzonListing, in, "").ok());
}

}  // namespace
}  // namespace quvix::handlers::listing
