// Both TikTok record builders against their quote fixtures.
#include <gtest/gtest.h>

#include "handlers/listing/families.h"
#include "listing_input.h"
#include "models/quote_records.h"

namespace quvix::handlers::listing {
namespace {

using json = nlohmann::json;

// Both helpers return the input by value, so a test can change settings, templates or the carousel
// without touching the input of another test.
ListingInput LocalInput() { return FixtureInput(6, "tiktok.json", models::kMbcontentTk); }
ListingInput ChoiceInput() { return FixtureInput(7, "tkchoice.json", models::kMbcontentTkqt); }

// The progress lines are dropped. A failed build is reported here with its error text, and the
// caller then goes on with a null json instead of a record.
json Build(RecordBuilder build, const ListingInput& in) {
  std::vector<std::string> progress;
  auto record = build(in, progress);
  EXPECT_TRUE(record.ok()) << record.error();
  return record.ok() ? *record : json();
}

TEST(TiktokLocalListing, SkuImagesFollowTheSizeOrderAndTheRecordHasItsKeys) {
  ListingInput in = LocalInput();
  // Positions count from one and "#" parts them: the first SKU image takes photo 2 and the second
  // takes photo 1. The third has no element in the order.
  in.product.single_shunxu = "2#1";
  SetCarousel(in, "3#1");
  json record = Build(BuildTiktokLocalListing, in);
  json images = Inner(record, "skuImgs");
  EXPECT_EQ(images[0]["img_url"], Photo(2));
  EXPECT_EQ(images[1]["img_url"], Photo(1));
  EXPECT_EQ(images[2]["img_url"], "https://q/s3.jpg");  // beyond the order: the quote's own
  EXPECT_EQ(record["mainImage"], Photo(3) + "|" + Photo(1));
  EXPECT_EQ(record["categoryId"], 66);
  EXPECT_EQ(record["packageWeight"], 1.5);
  EXPECT_EQ(record["packageLength"], 10);
  EXPECT_EQ(record["warehouseId"], "W1");
  EXPECT_EQ(record["option1"], "Color");
  EXPECT_EQ(record["option2Value"], "S");
  EXPECT_EQ(record["dxmOfflineState"], "waitPublish");
  EXPECT_EQ(record["description"], "d");  // public_description 0
  // operator[] on a json that is not const adds a null for a missing key, so these checks pass for
  // a null and for an absent key alike. The dump comparison at the end of the test tells the two
  // apart.
  for (const char* key : {"fullCidToSite", "sourceUrlToSite", "id", "productId"})
    EXPECT_TRUE(record[key].is_null()) << key;
  // The variant list keeps its keys in the ERP's order.
  auto variants = nlohmann::ordered_json::parse(record["variationListStr"].get<std::string>());
  // ordered_json keeps the keys as they stand in the text, while plain json would sort them by
  // name and hide their order.
  std::vector<std::string> keys;
  for (auto it = variants[0].begin(); it != variants[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.front(), "originalPrice");
  EXPECT_EQ(keys.back(), "skuUnitCount");
  // A second build from the same input must give the same text. The look-ups above would have
  // added any missing key to this record as null, so the dumps also differ if one of those keys
  // was never written.
  EXPECT_EQ(Build(BuildTiktokLocalListing, in).dump(), record.dump());
}

TEST(TiktokLocalListing, GroupsLeaveTheMainImageEmptyAndPhotosFormTheDescription) {
  ListingInput in = LocalInput();
  in.settings.public_description = 1;
  // A "|" splits the carousel into groups. This builder then has no single picture list to join,
  // unlike "3#1", which gives photo 3 and photo 1 joined by "|".
  SetCarousel(in, "1|2");
  json record = Build(BuildTiktokLocalListing, in);
  EXPECT_EQ(record["mainImage"], "");
  const std::string description = record["description"];
  // rfind with position 0 is a test for the start of the text: the quote's own "d" stays in front
  // and the photos follow it. Photo 5 is in neither carousel group, so finding it shows that the
  // description does not take its photos from the carousel.
  EXPECT_EQ(description.rfind("d<p><img", 0), 0u) << description;
  EXPECT_NE(description.find(Photo(5)), std::string::npos);
}

TEST(TiktokLocalListing, SellerCodesFromTemplatesOrTheModelNumber) {
  const struct {
    int sku, sku_mb;
    // With both settings off the quote's codes stay. With the first on, both variants get the
    // model number 88. With both on, the "Red|S" template turns "R-#####" into "R-88", and the
    // second variant, which no template fits, keeps "TK-2" and does not fall back to 88.
    std::vector<std::string> codes;
  } cases[] = {{0, 0, {"TK-1", "TK-2"}}, {1, 0, {"88", "88"}}, {1, 1, {"R-88", "TK-2"}}};
  for (const auto& c : cases) {
    ListingInput in = LocalInput();
    in.settings.use_huohao_sku = c.sku;
    in.settings.use_huohao_sku_mb = c.sku_mb;
    in.sku_templates = {Tpl("Red|S", "R-#####")};
    json variants = Inner(Build(BuildTiktokLocalListing, in), "variationListStr");
    EXPECT_EQ(variants[0]["sellerSku"], c.codes[0]);
    EXPECT_EQ(variants[1]["sellerSku"], c.codes[1]);
  }
}

TEST(TiktokChoiceListing, GroupsGoToTheSkcsAndCarryTheGradingTemplate) {
  ListingInput in = ChoiceInput();
  // "#" joins photos within a group and "|" starts the next, so the first SKC gets photos 1 and 2
  // and the second gets photo 3.
  SetCarousel(in, "1#2|3");
  json record = Build(BuildTiktokChoiceListing, in);
  EXPECT_EQ(record["gradingTemplateId"], "GT");
  EXPECT_FALSE(record.contains("pictures"));
  json skcs = Inner(record, "skcInfo");
  EXPECT_EQ(skcs[0]["pictures"][0]["url"], Photo(1));
  EXPECT_EQ(skcs[0]["pictures"][1]["url"], Photo(2));
  EXPECT_EQ(skcs[1]["pictures"][0]["url"], Photo(3));
  EXPECT_EQ(skcs[0]["pictures"][0]["material_use_type_code"], "main");
}

TEST(TiktokChoiceListing, WithoutGroupsTheProductPicturesFollowTheCarousel) {
  ListingInput in = ChoiceInput();
  SetCarousel(in, "3#1");
  json record = Build(BuildTiktokChoiceListing, in);
  // contains leaves the record unchanged, whereas operator[] would add the key being looked for.
  EXPECT_FALSE(record.contains("gradingTemplateId"));
  json pictures = Inner(record, "pictures");
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0]["url"], Photo(3));
  EXPECT_EQ(pictures[1]["url"], Photo(1));
  EXPECT_EQ(record["categoryId"], "77");
  EXPECT_EQ(record["ingredient"], "cotton");
  EXPECT_EQ(record["option1Id"], "100");
  EXPECT_EQ(record["description"], "");  // public_description 0
}

TEST(TiktokChoiceListing, CodesWithoutTemplatesAreTheModelNumber) {
  ListingInput in = ChoiceInput();
  SetCarousel(in, "1");
  json record = Build(BuildTiktokChoiceListing, in);
  json variants = Inner(record, "variationListStr");
  // The SKC code and the SKU code follow separate settings: here the model number replaces the
  // first while the variant's own SKU code stays.
  for (const auto& v : variants) EXPECT_EQ(v["externalSkcCode"], "88");
  EXPECT_EQ(variants[0]["externalSkuCode"], "C-1");  // use_huohao_sku 0
  for (const auto& skc : Inner(record, "skcInfo")) EXPECT_EQ(skc["skcCode"], "88");
}

TEST(TiktokChoiceListing, AVariantBeyondTheSizeOrderKeepsPicturesAndCodes) {
  ListingInput in = ChoiceInput();
  in.product.single_shunxu = "";  // no element for the first variant, which has pictures
  // The model number is asked for, yet the first variant keeps "C-1": a variant with pictures gets
  // its new codes together with its new picture, and without an element in the order it gets
  // neither.
  in.settings.use_huohao_sku = 1;
  SetCarousel(in, "1");
  json variants = Inner(Build(BuildTiktokChoiceListing, in), "variationListStr");
  EXPECT_EQ(Inner(variants[0], "pictures")[0]["url"], "https://q/v1.jpg");
  EXPECT_EQ(variants[0]["externalSkuCode"], "C-1");
  EXPECT_EQ(variants[0]["externalSkcCode"], "K-1");
  // The second has no pictures: its codes are set whatever the order.
  EXPECT_EQ(variants[1]["externalSkuCode"], "88");
  EXPECT_EQ(variants[1]["externalSkcCode"], "88");

  // One element is enough for the first variant. Photo 4 replaces its first picture, and its
  // second picture stays the quote's own.
  in.product.single_shunxu = "4";
  variants = Inner(Build(BuildTiktokChoiceListing, in), "variationListStr");
  json pictures = Inner(variants[0], "pictures");
  EXPECT_EQ(pictures[0]["url"], Photo(4));
  EXPECT_EQ(pictures[1]["url"], "https://q/v1b.jpg");
}

TEST(TiktokChoiceListing, SkcTemplatesMatchOptionsAndValueNames) {
  ListingInput in = ChoiceInput();
  in.settings.use_huohao_skc_mb = 1;
  // The same templates are matched in two ways. A variant needs the whole option pair, while an
  // SKC compares the part before "|" with spaces trimmed. "Blue | x" therefore fits the Blue SKC
  // but not the variant Blue|S.
  in.skc_templates = {Tpl("Blue | x", "B-#####"), Tpl("Red|S", "RS-#####")};
  SetCarousel(in, "1");
  json record = Build(BuildTiktokChoiceListing, in);
  json variants = Inner(record, "variationListStr");
  EXPECT_EQ(variants[0]["externalSkcCode"], "RS-88");  // Red|S
  EXPECT_EQ(variants[1]["externalSkcCode"], "K-2");    // Blue|S matches nothing
  json skcs = Inner(record, "skcInfo");
  EXPECT_EQ(skcs[0]["skcCode"], "RS-88");  // first part Red
  EXPECT_EQ(skcs[1]["skcCode"], "B-88");   // first part Blue, trimmed
}

TEST(TiktokChoiceListing, StructuredDescriptionByCarouselOrPhotoOrder) {
  ListingInput in = ChoiceInput();
  in.settings.public_description = 1;
  // The carousel names photos 2 and 4 and a photo 9 that does not exist. It has no effect on the
  // first build, where the description still lists all five photos.
  SetCarousel(in, "2#9|4");
  json items = Inner(Build(BuildTiktokChoiceListing, in), "description")["items"];
  ASSERT_EQ(items.size(), 5u);  // every photo in order
  EXPECT_EQ(items[4]["sequence"], 4);
  EXPECT_EQ(items[4]["url"], Photo(5));
  EXPECT_EQ(items[0]["type"], "image");
  EXPECT_EQ(items[0]["uri"], "");

  // Now the carousel is read as one flat list across its groups: 2, 9, 4 at indexes 0, 1, 2.
  // Dropping 9 does not renumber the rest, so photo 4 keeps sequence 2.
  in.settings.description_sort = 1;
  items = Inner(Build(BuildTiktokChoiceListing, in), "description")["items"];
  ASSERT_EQ(items.size(), 2u);  // 9 is skipped but keeps its index
  EXPECT_EQ(items[0]["url"], Photo(2));
  EXPECT_EQ(items[1]["url"], Photo(4));
  EXPECT_EQ(items[1]["sequence"], 2);

  // When no photo is left, the items are null and not an empty array.
  SetCarousel(in, "9");
  EXPECT_TRUE(Inner(Build(BuildTiktokChoiceListing, in), "description")["items"].is_null());
}

TEST(TiktokChoiceListing, BrokenSkcInfoStops) {
  ListingInput in = ChoiceInput();
  in.platform["skcInfo"] = "{";
  SetCarousel(in, "1");
  std::vector<std::string> progress;
  // The builder is called directly because Build would count the expected error as a test failure.
  auto record = BuildTiktokChoiceListing(in, progress);
  ASSERT_FALSE(record.ok());
  EXPECT_EQ(record.error(), "【PublicProduct】--解析JSON失败--4-3---");
}

}  // namespace
}  // namespace quvix::handlers::listing
