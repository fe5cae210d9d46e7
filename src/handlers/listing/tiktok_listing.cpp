// TikTok listings: the local-site shop (seller-run sale, per-SKU images and package values) and
// the full-managed shop (SKC records with their own pictures and codes, a structured picture list).
#include <algorithm>

#include <spdlog/spdlog.h>

#include "handlers/listing/families.h"
#include "handlers/listing/family_parts.h"
#include "models/quote_records.h"
#include "platform/text.h"
#include "tools/listing_text.h"
#include "tools/shop_accounts.h"

namespace quvix::handlers::listing {

namespace {

using json = nlohmann::json;
using namespace field;

// The field list LocalVariants uses to decode the quote's variation list. The loop there rewrites
// one of these fields, sellerSku, and the options it reads for that must be listed here too.
const RecordSpec kVariantV7 = {{"originalPrice", A}, {"availableStock", A}, {"sellerSku", T},    {"id", A},
                               {"skuId", A},         {"productId", I},      {"dxmProductId", A}, {"shopId", A},
                               {"currency", T},      {"option1", T},        {"option2", T},      {"option3", T},
                               {"preSale", A},       {"skuUnitCount", T}};
const RecordSpec kTkSkuItem = {{"value_id", T}, {"img_url", T}, {"custom_value", T}};

const RecordSpec kPictureV9 = {{"material_show_type", T}, {"material_use_type_code", T}, {"sequence", I}, {"url", T}};
// Passed both to the decode in BuildTiktokChoiceListing and to the full-managed recipe as
// early_variants, so a change here affects both uses. The pictures field is itself JSON text
// inside a variant, which VariantPicture decodes and encodes a second time.
const RecordSpec kVariantV9 = {{"shopId", I},
                               {"puid", I},
                               {"dxmProductId", I},
                               {"option1", T},
                               {"option1Id", T},
                               {"option2", T},
                               {"option2Id", T},
                               {"externalSkcCode", T},
                               {"externalSkuCode", T},
                               {"stockupMode", T},
                               {"price", A},
                               {"referenceSalePrice", T},
                               {"salePriceCertificatesUri", T},
                               {"inventory", I},
                               {"weightUnit", T},
                               {"currency", T},
                               {"id", I},
                               {"weight", A},
                               {"dimensions", T},
                               {"pictures", T},
                               {"totalUnitCount", T}};
// Pictures are nested records here because ChoiceSkcs writes a new url into single entries of the
// array when the carousel is grouped.
const RecordSpec kSkcGrouped = {
    {"valueId", T}, {"valueName", T}, {"skcCode", T}, {"pictures", FieldKind::Records, &kPictureV9}};
// Used when the carousel is not grouped: ChoiceSkcs then sets the codes and leaves the pictures
// field alone, so it needs no nested spec.
const RecordSpec kSkcPlain = {{"skcCode", T}, {"valueId", T}, {"valueName", T}, {"pictures", A}};

// ---- local site ----

Result<std::string> LocalVariants(const ListingInput& in) {
  auto variants = DecodeRecords(in.quote.variationliststr, kVariantV7);
  if (!variants) return Fail("Error unmarshaling JSON---5-9: " + variants.error());
  // A variant for which SkuCode gives nothing keeps the sellerSku that came with the quote.
  for (auto& v : *variants)
    if (auto code = SkuCode(in.settings, in.sku_templates, in.product, TextOf(v, "option1"), TextOf(v, "option2")))
      v["sellerSku"] = *code;
  return EncodeRecords(*variants);
}

// Pairs SKU items with photos by index: item m takes the photo named by element m of
// single_shunxu. The order of the items must therefore not change before this runs. An item
// without a matching photo keeps its quoted img_url.
Result<std::string> LocalSkuImages(const ListingInput& in) {
  auto items = DecodeRecords(in.quote.mainproductskuspec, kTkSkuItem);
  if (!items) return Fail("【PublicProduct】---json解析出错-4-4--error-: " + items.error());
  const std::vector<std::string> elements = SplitTrimmed(in.product.single_shunxu, '#');
  for (size_t m = 0; m < items->size(); ++m)
    if (auto url = PhotoAtElement(elements, m, in.photos.full)) (*items)[m]["img_url"] = *url;
  return EncodeRecords(*items);
}

// ---- full-managed ----

// The SKC code of a variant: its options against the SKC templates, or the model number.
void VariantSkcCode(const ListingInput& in, ojson& variant) {
  const std::string first = TextOf(variant, "option1");
  const std::string second = platform::Trim(TextOf(variant, "option2"));
  // With the options "Red" and "XL" this gives "Red|XL", so a template matches when its content is
  // "Red", "XL" or "Red|XL".
  const std::string both = platform::Trim(first) + "|" + second;
  SetSkcCode(in, variant, "externalSkcCode", [&](const Template& t) {
    return t.template_content == first || t.template_content == second || t.template_content == both;
  });
}

// The variant's first picture from the size-picture order; false leaves the variant as it is.
bool VariantPicture(const ListingInput& in, ojson& variant, size_t m) {
  const std::string pictures_text = TextOf(variant, "pictures");
  // A variant without picture text has nothing to replace, but it still counts as handled, so
  // ChoiceVariants goes on to set its codes.
  if (pictures_text.empty()) return true;
  auto pictures = DecodeRecords(pictures_text, kPictureV9);
  // Unreadable picture text costs only this variant its new values; the error is logged and the
  // product continues.
  if (!pictures) {
    spdlog::error("【doReadProductInfo_step2】--解析出错--1-2-Error --: {}", pictures.error());
    return false;
  }
  const std::vector<std::string> elements = SplitTrimmed(in.product.single_shunxu, '#');
  // If the order splits into three elements and there are five variants, the variants at index 3
  // and 4 stop here and keep their quoted picture and codes.
  if (m >= elements.size()) return false;
  // A missing photo or an empty picture list is no reason to return false: the picture text stays
  // as it was and the codes are still set.
  if (auto url = PhotoAtElement(elements, m, in.photos.full); url && !pictures->empty()) {
    // Only the first picture is exchanged; the others in the list and the remaining fields of the
    // first one are written back as decoded.
    pictures->front()["url"] = *url;
    variant["pictures"] = EncodeRecords(*pictures);
  }
  return true;
}

// Edits the variants in place and returns them encoded. The picture step runs first because its
// result decides whether the seller codes are touched at all.
std::string ChoiceVariants(const ListingInput& in, std::vector<ojson>& variants) {
  for (size_t m = 0; m < variants.size(); ++m) {
    ojson& v = variants[m];
    if (!VariantPicture(in, v, m)) continue;
    if (auto code = SkuCode(in.settings, in.sku_templates, in.product, TextOf(v, "option1"), TextOf(v, "option2")))
      v["externalSkuCode"] = *code;
    VariantSkcCode(in, v);
  }
  return EncodeRecords(variants);
}

// Product-level pictures for listings whose carousel is not grouped. It reads the same quote field
// as LocalSkuImages, but as picture records, and takes the photo order from lunbo_shunxu instead
// of single_shunxu.
Result<std::string> ProductPictures(const ListingInput& in) {
  auto items = DecodeRecords(in.quote.mainproductskuspec, kPictureV9);
  if (!items) return Fail("【PublicProduct】---json解析出错-4-4--error-: " + items.error());
  const std::vector<std::string> elements = SplitTrimmed(in.product.lunbo_shunxu, '#');
  for (size_t m = 0; m < items->size(); ++m)
    if (auto url = PhotoAtElement(elements, m, in.photos.full)) (*items)[m]["url"] = *url;
  return EncodeRecords(*items);
}

// An SKC's code: the templates whose first "|"-part is its value name.
void SkcCode(const ListingInput& in, ojson& skc) {
  const std::string name = platform::Trim(TextOf(skc, "valueName"));
  SetSkcCode(in, skc, "skcCode", [&](const Template& t) {
    // A template "Red|XL" splits into "Red" and "XL" and matches the value name "Red"; the later
    // parts are ignored.
    std::vector<std::string> parts = SplitTrimmed(t.template_content, '|');
    return !parts.empty() && parts.front() == name;
  });
}

// Gives each SKC its code and, for a grouped carousel, its own pictures: SKC m uses carousel group
// m, so both lists must be in the same order.
Result<std::string> ChoiceSkcs(const ListingInput& in) {
  const bool grouped = in.carousel.grouped;
  auto skcs = DecodeRecords(TextOf(in.platform, "skcInfo"), grouped ? kSkcGrouped : kSkcPlain);
  if (!skcs) return Fail("【PublicProduct】--解析JSON失败--4-3---");
  for (size_t m = 0; m < skcs->size(); ++m) {
    ojson& skc = (*skcs)[m];
    // Set before the check below, so SKCs that get no new pictures still receive their code.
    SkcCode(in, skc);
    if (!grouped || m >= in.carousel.groups.size() || !skc["pictures"].is_array()) continue;
    const std::vector<std::string> positions = SplitTrimmed(in.carousel.groups[m], '#');
    ojson& pictures = skc["pictures"];
    // Stops at the shorter list. With five positions and three pictures, three urls are replaced
    // and the last two positions are dropped; with fewer positions, the surplus pictures keep
    // their quoted url.
    for (size_t k = 0; k < positions.size() && k < pictures.size(); ++k)
      if (auto url = PhotoAt(in.photos.full, ParsePosition(positions[k]))) pictures[k]["url"] = *url;
  }
  return EncodeRecords(*skcs);
}

// Structured description: picture items in carousel order (description_sort 1) or photo order.
std::string ChoiceDescription(const ListingInput& in) {
  // A switched-off description is an empty string, unlike one without photos, which is still JSON
  // with a null items value.
  if (in.settings.public_description == 0) return std::string();
  ojson items = ojson::array();
  auto add = [&](size_t sequence, const std::string& url) {
    items.push_back({{"type", "image"}, {"sequence", sequence}, {"url", url}, {"uri", ""}});
  };
  if (in.settings.description_sort == 1) {
    std::string order = in.product.lunbo_shunxu;
    // Group borders do not matter for the description, so "1#2|3" becomes "1#2#3" and is read as
    // one run.
    std::replace(order.begin(), order.end(), '|', '#');
    const std::vector<std::string> positions = SplitTrimmed(order, '#');
    // The sequence is the place in the order, not a count of added items: if the second of three
    // positions has no photo, the items carry 0 and 2.
    for (size_t i = 0; i < positions.size(); ++i)
      if (auto url = PhotoAt(in.photos.full, ParsePosition(positions[i]))) add(i, *url);
  } else {
    for (size_t i = 0; i < in.photos.full.size(); ++i) add(i, in.photos.full[i]);
  }
  ojson description = {{"items", items.empty() ? ojson(nullptr) : items}};
  return description.dump();
}

}  // namespace

// Builds the variants, the SKU images and the options before the record; the first of them that
// fails ends the build with its error, so no partial record is returned.
Result<json> BuildTiktokLocalListing(const ListingInput& in, std::vector<std::string>&) {
  auto variants = LocalVariants(in);
  if (!variants) return variants.failure();
  auto sku_images = LocalSkuImages(in);
  if (!sku_images) return sku_images.failure();
  auto options = models::DecodeRecordText(in.quote.optionvalue, models::kOptionvalueAll);
  if (!options) return Fail("【PublicProduct】---json解析出错--6--3-error-: " + options.error());
  const ojson& mb = in.platform;
  json record = {{"productAttributes", in.quote.attributesdata},
                 {"categoryId", CategoryNumber(in.quote.category_id)},
                 {"replicateShopIds", ""},
                 {"sourceUrl", ""},
                 {"fullCid", in.quote.fullcid},
                 {"description", HtmlDescription(in, tools::FormatImages)},
                 {"productName", in.product.goods_title},
                 {"mainImage", in.carousel.main_images},
                 {"draftImgUrl", ""},
                 {"sizeChart", in.quote.size_charts},
                 {"videoId", ""},
                 {"videoPostUrl", ""},
                 {"videoUrl", in.quote.video_url},
                 {"skuImgs", *sku_images},
                 {"variationListStr", *variants},
                 {"option1SupplementarySkuImages", ""},
                 {"warehouseId", TextOf(mb, "warehouseId")},
                 {"productStatus", 0},
                 {"preSaleFlag", 0}};
  SetNulls(record, {"fullCidToSite", "sourceUrlToSite", "id", "productId"});
  for (const char* key : {"option1", "option2", "option3", "option1Value", "option2Value", "option3Value"})
    record[key] = TextOf(*options, key);
  // These values keep the JSON type they have in the platform record, and a key absent there goes
  // out as the number 0. The value call throws if the platform record is not a JSON object.
  for (const char* key : {"isGlobalWarehouse", "isNewCategory", "packageWeight", "packageWidth", "packageHeight",
                          "packageLength", "isCodOpen"})
    record[key] = mb.value(key, ojson(0));
  SetOffline(record, in);
  return record;
}

Result<json> BuildTiktokChoiceListing(const ListingInput& in, std::vector<std::string>&) {
  auto variants = DecodeRecords(in.quote.variationliststr, kVariantV9);
  if (!variants) return Fail("Error unmarshaling JSON---5-9: " + variants.error());
  // Encoded here, so later changes to the variants would not reach the record.
  const std::string variant_text = ChoiceVariants(in, *variants);
  const bool grouped = in.carousel.grouped;
  std::string pictures;
  // A grouped carousel has its pictures placed inside the SKCs by ChoiceSkcs, so the product-level
  // list is built, and can fail, only for the other case.
  if (!grouped) {
    auto built = ProductPictures(in);
    if (!built) return built.failure();
    pictures = *built;
  }
  auto skcs = ChoiceSkcs(in);
  if (!skcs) return skcs.failure();
  auto options = models::DecodeRecordText(in.quote.optionvalue, models::kOptionvalueAllV9);
  if (!options) return Fail("【PublicProduct】---json解析出错--6--3-error-: " + options.error());
  const ojson& mb = in.platform;
  // The category id is passed on as the quote holds it, while the local-site record converts it
  // with CategoryNumber.
  json record = {{"categoryId", in.quote.category_id},
                 {"productNameZh", in.product.goods_title},
                 {"productNameEn", in.product.english_title},
                 {"fullCid", in.quote.fullcid},
                 {"sourceUrl", ""},
                 {"attributes", in.quote.attributesdata},
                 {"description", ChoiceDescription(in)},
                 {"videoUrl", in.quote.video_url},
                 {"dxmVideoId", "0"},
                 {"variationListStr", variant_text},
                 {"skcInfo", *skcs}};
  SetNulls(record, {"spuCode", "productStatus", "brandId", "id"});
  for (const char* key : {"picType", "ingredient", "supplierRpIds", "supplierManufacturerIds", "sizeGroupId",
                          "picSetType", "certifications"})
    record[key] = TextOf(mb, key);
  for (const char* key : {"option1", "option2", "option1Id", "option2Id"}) record[key] = TextOf(*options, key);
  // The record carries exactly one of the two keys: gradingTemplateId when grouped, otherwise
  // pictures.
  if (grouped) record["gradingTemplateId"] = TextOf(mb, "gradingTemplateId");
  else record["pictures"] = pictures;
  SetOffline(record, in);
  return record;
}

const ListingFamily& TiktokLocalFamily() {
  // Static because the family below keeps a pointer to it; both are built once, on the first call,
  // and live until the program ends.
  static const ListingRecipe recipe{.templates = {{TemplateSet::Sku, Stage::AfterPhotos}},
                                    .platform_record = &models::kMbcontentTk,
                                    .build = BuildTiktokLocalListing};
  static const ListingFamily family{.tag = kPublishTag, .recipe = &recipe};
  return family;
}

const ListingFamily& TiktokChoiceFamily() {
  // Lists the SKC template set besides the SKU set because this build also fills externalSkcCode
  // and skcCode, which the local-site listing does not have.
  static const ListingRecipe recipe{
      .templates = {{TemplateSet::Sku, Stage::AfterPhotos}, {TemplateSet::Skc, Stage::AfterPhotos}},
      .platform_record = &models::kMbcontentTkqt,
      .early_variants = &kVariantV9,
      .build = BuildTiktokChoiceListing};
  static const ListingFamily family{.tag = "【tiktok_quantuo】", .recipe = &recipe};
  return family;
}

}  // namespace quvix::handlers::listing
