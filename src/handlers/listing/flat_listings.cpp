// Mercado, Shopee and Ozon listings: the quote's variant list with new pictures and seller codes,
// each family matching its SKU templates by keys of its own.
#include <cstdio>

#include <spdlog/spdlog.h>

#include "handlers/listing/families.h"
#include "handlers/listing/family_parts.h"
#include "models/quote_records.h"
#include "tools/listing_text.h"
#include "tools/template_import.h"

namespace quvix::handlers::listing {

namespace {

using json = nlohmann::json;
using namespace field;

// Builds the Mercado, Shopee and Ozon listing records from the quote, the product and the platform
// record. Each builder decodes the quote's variant list with its RecordSpec, lets a family step
// change pictures and seller code in place, encodes the list again and puts the text into the
// final record. The families differ mainly in how a variant is matched to a SKU template: by
// either option value, by both options joined, or by a dictionary id. Errors travel back as
// Result, and the first one ends the build. The family objects at the end tie each builder to its
// specs and to the template set it needs.
const RecordSpec kVariantV10 = {{"id", I},         {"dxmProductId", I},      {"variationSku", T},
                                {"upc", I},        {"optionValue", T},       {"attributeCombinations", T},
                                {"attributes", T}, {"availableQuantity", I}, {"imgUrl", T}};

// Must stand before kVariantV12, which stores its address for the nested stock list.
const RecordSpec kStockInfo = {{"location_id", T}, {"stock", I}};
const RecordSpec kVariantV12 = {{"id", I},
                                {"puid", I},
                                {"shopId", I},
                                {"dxmProductId", I},
                                {"itemId", I},
                                {"modelId", I},
                                {"modelSku", T},
                                {"option1", T},
                                {"option2", T},
                                {"originalPrice", F},
                                {"normalStock", I},
                                {"sellerStock", T},
                                {"reservedStock", I},
                                {"currentStock", I},
                                {"stockType", I},
                                {"stockLocationId", T},
                                {"weight", FieldKind::Float64},
                                {"packageLength", I},
                                {"packageWidth", I},
                                {"packageHeight", I},
                                {"daysToShip", I},
                                {"errMsg", A},
                                {"createTime", I},
                                {"updateTime", I},
                                {"shopPrice", T},
                                {"idStr", T},
                                {"tierIndex", A},
                                {"stockInfoList", Rs, &kStockInfo},
                                {"shopPriceMap", A},
                                {"modelIdStr", T}};

// The id is kept as it came because DictionaryKey passes the raw value to GetDictValueID_oz;
// kValueV13, used for mergeAttribute, types the same key as Int.
const RecordSpec kValueItemV13 = {{"value", T}, {"dictionary_value_id", A, nullptr, true}};
const RecordSpec kItemV13 = {{"complex_id", I}, {"id", T}, {"values", Rs, &kValueItemV13}};
const RecordSpec kVariantV13 = {{"id", I},
                                {"variantAttribute", T},
                                {"price", F},
                                {"salePrice", F},
                                {"minPrice", T},
                                {"quantity", I},
                                {"sku", T},
                                {"title", T},
                                {"barcode", T},
                                {"mainImage", T},
                                {"images", T},
                                {"width", I},
                                {"depth", I},
                                {"height", I},
                                {"weight", I},
                                {"dimensionUnit", T},
                                {"weightUnit", T},
                                {"warehouseInventory", T},
                                {"productAttribute", T}};
const RecordSpec kValueV13 = {{"dictionary_value_id", I}, {"value", T}};
const RecordSpec kAttributeV13 = {{"complex_id", I}, {"id", T}, {"attribute_id", T}, {"values", Rs, &kValueV13}};

// A missing key reads as 0, but text or null under the key makes value() throw.
float FloatOf(const ojson& record, const char* key) { return record.value(key, 0.0f); }
std::string IntText(const ojson& record, const char* key) { return std::to_string(record.value(key, int64_t{0})); }

// ---- Mercado ----

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty search text is found at every position, so the loop would never end.
  if (from.empty()) return;
  // The search goes on behind the inserted text, so replacing "A" with "AA" does not find its own
  // result again.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// Mercado keys a template by the variant's two option values, in either order.
Status MercadoCode(const ListingInput& in, ojson& variant) {
  std::pair<std::string, std::string> keys;
  // The option values are parsed only when templates will be compared, so a malformed optionValue
  // fails the listing only with both settings at 1.
  if (in.settings.use_huohao_sku == 1 && in.settings.use_huohao_sku_mb == 1) {
    auto values = tools::GetAllValues(TextOf(variant, "optionValue"));
    if (!values) return Fail("Error unmarshaling JSON---6-2-: " + values.error());
    keys = *values;
  }
  CodeChoice choice = ChooseSellerCode(
      in, [&](const Template& t) { return t.template_content == keys.first || t.template_content == keys.second; },
      tools::GetNewSkuByMoban);
  // No code was chosen, so variationSku and attributes stay as the quote has them.
  if (!choice.code) return Status::Ok();
  variant["variationSku"] = *choice.code;
  // Only a matched template has a replaced_content to look for. If that is "AB" and the code is
  // "AB9", an attributes text containing "AB" then contains "AB9", in step with variationSku.
  if (choice.matched) {
    std::string attributes = TextOf(variant, "attributes");
    ReplaceAll(attributes, choice.matched->replaced_content, *choice.code);
    variant["attributes"] = attributes;
  }
  return Status::Ok();
}

// ---- Shopee ----

// The n-th colour value's picture from the size-picture order, where "Color" names it.
Result<std::string> VariationImages(const ListingInput& in, const ojson& options) {
  // Parsing with exceptions off gives a discarded value for bad JSON. Null is accepted and acts as
  // an empty colour list.
  json colours = json::parse(TextOf(options, "option1Value"), nullptr, false);
  if (colours.is_discarded() || !(colours.is_array() || colours.is_null())) return Fail("【xp_quantuo】-6--3-");
  // Checked in advance because get<std::string>() below throws on anything but text.
  for (const auto& c : colours)
    if (!c.is_string()) return Fail("【xp_quantuo】-6--3-");
  json images = json::parse(in.quote.chima, nullptr, false);
  if (images.is_discarded() || !(images.is_object() || images.is_null())) return Fail("【xp_quantuo】-6--4-");
  // The whole map is checked although only "Color" is changed, because all of it is written out
  // again. A null map or a null inner value has no entries and passes.
  for (const auto& [key, inner] : images.items()) {
    if (!inner.is_object() && !inner.is_null()) return Fail("【xp_quantuo】-6--4-");
    for (const auto& [name, url] : inner.items())
      if (!url.is_string()) return Fail("【xp_quantuo】-6--4-");
  }
  const std::vector<std::string> elements = SplitTrimmed(in.product.single_shunxu, '#');
  if (images.is_object() && images.contains("Color") && images["Color"].is_object()) {
    json& by_colour = images["Color"];
    // n counts colours, not matches, so a colour missing from the map still uses up its position.
    // With colours Red and Blue, order "3#5" and only Blue in the map, Blue gets photo 5.
    for (size_t n = 0; n < colours.size(); ++n) {
      const std::string colour = colours[n].get<std::string>();
      // Without this test the assignment below would add a new colour to the map.
      if (!by_colour.contains(colour)) continue;
      // When the position gives no photo, the colour keeps the picture it had.
      if (auto url = PhotoAtElement(elements, n, in.photos.full)) by_colour[colour] = *url;
    }
  }
  // If the size-picture text was null, the result is the text "null", not an empty object.
  return images.dump();
}

std::string ItemSku(const ListingInput& in) {
  std::string item_sku = TextOf(in.platform, "itemSku");
  // The platform record's itemSku counts only as a pattern with the marker in it. With model
  // number "A12", "K-#####" gives "K-A12", while "K-" is dropped and gives "A12".
  if (item_sku.find("#####") == std::string::npos) return in.product.newxinghao;
  ReplaceAll(item_sku, "#####", in.product.newxinghao);
  return item_sku;
}

// ---- Ozon ----

struct Pictures {
  // Stays empty when the first position names no photo; the variant then keeps its own mainImage.
  std::optional<std::string> main;
  std::string extra;
};

// Pictures of a variant from its position list: the first gives the main image, the extras never
// include photo 1.
Pictures OzonPictures(const ListingInput& in, const std::vector<std::string>& positions, bool grouped) {
  // Reads the first position unconditionally, so the list must not be empty; SetOzonPictures
  // checks that before the call.
  Pictures out{PhotoAt(in.photos.full, ParsePosition(positions.front())), ""};
  std::vector<std::string> extra;
  // A group's first position is already the main image and is left out of the extras, while the
  // shared list is read from its start. With enough photos, "3#1#4" gives main photo 3 in both
  // cases, with extra photo 4 for a group and extras 3 and 4 for the shared list.
  for (size_t k = grouped ? 1 : 0; k < positions.size(); ++k) {
    const int p = ParsePosition(positions[k]);
    if (p == 1) continue;
    if (auto url = PhotoAt(in.photos.full, p)) extra.push_back(*url);
  }
  for (size_t k = 0; k < extra.size(); ++k) out.extra += (k ? ";" : "") + extra[k];
  return out;
}

void SetOzonPictures(const ListingInput& in, ojson& variant, size_t i) {
  const auto& groups = in.carousel.groups;
  // A single group does not count as grouping: every variant then uses lunbo_shunxu.
  const bool grouped = groups.size() > 1;
  // With three groups, a fourth variant has none of its own and keeps the quote's pictures.
  if (grouped && i >= groups.size()) return;
  const std::vector<std::string> positions = SplitTrimmed(grouped ? groups[i] : in.product.lunbo_shunxu, '#');
  if (positions.empty()) return;
  Pictures pictures = OzonPictures(in, positions, grouped);
  if (pictures.main) variant["mainImage"] = *pictures.main;
  // Written even when there are no extras, so the quote's old images do not stay beside a new main
  // image.
  variant["images"] = pictures.extra;
}

// The first positive dictionary id among the attributes' first values; 0 when none.
Result<int64_t> DictionaryKey(const ojson& variant) {
  auto items = DecodeRecords(TextOf(variant, "variantAttribute"), kItemV13);
  if (!items) return Fail("[PullSku]插入---2-  失败   " + items.error());
  for (const auto& item : *items) {
    const ojson& values = item["values"];
    // An attribute without values has no id to offer, and reading values[0] needs at least one
    // entry.
    if (!values.is_array() || values.empty()) continue;
    // A value without the key is passed on as null, so the conversion function decides what that
    // means.
    auto id = tools::GetDictValueID_oz(values[0].value("dictionary_value_id", json()));
    if (!id) return Fail("[PullSku]插入 fa_template_replace---2-  失败   " + id.error());
    // Zero and negative ids are passed over: first values with ids 0, 971 and 55 give 971.
    if (*id > 0) return *id;
  }
  return int64_t{0};
}

Status OzonCode(const ListingInput& in, ojson& variant) {
  int64_t key = 0;
  // The attributes are decoded only when templates are in use; otherwise the key stays 0 and
  // ChooseSellerCode never calls the matcher.
  if (in.settings.use_huohao_sku == 1 && in.settings.use_huohao_sku_mb == 1) {
    auto found = DictionaryKey(variant);
    if (!found) return Fail(found.error());
    key = *found;
  }
  CodeChoice choice = ChooseSellerCode(
      in,
      [&](const Template& t) {
        // Only the part after the bar is compared: "Red|971" fits a variant whose key is 971,
        // whatever stands before the bar. Content with no bar or with two does not split into two
        // parts and never matches.
        std::vector<std::string> parts = SplitTrimmed(t.template_content, '|');
        // CategoryNumber gives 0 for text that is not a number, so a key of 0 also demands a
        // literal "0". Without that, "Red|abc" would match every variant that has no dictionary
        // id.
        return parts.size() == 2 && CategoryNumber(parts[1]) == key && (key != 0 || parts[1] == "0");
      },
      tools::GetNewSkuByMoban);
  if (choice.code) variant["sku"] = *choice.code;
  return Status::Ok();
}

Result<std::string> MergeAttribute(const ListingInput& in) {
  auto attributes = DecodeRecords(TextOf(in.platform, "mergeAttribute"), kAttributeV13);
  if (!attributes) {
    std::puts("--转成json 失败--");
    return Fail("【md_quanqiu】-mergeAttribute 解析失败: " + attributes.error());
  }
  // The model number goes into the first value of the first attribute only; the other values are
  // encoded as decoded. An empty list, or a first attribute without values, passes through
  // unchanged.
  if (!attributes->empty() && (*attributes)[0]["values"].is_array() && !(*attributes)[0]["values"].empty())
    (*attributes)[0]["values"][0]["value"] = in.product.newxinghao;
  return EncodeRecords(*attributes);
}

// Each variant of a decoded list through `step`; the first failure stops.
template <typename Step>
Result<std::string> RewriteVariants(const std::string& text, const RecordSpec& spec, Step step) {
  auto variants = DecodeRecords(text, spec);
  if (!variants) return Fail("Error unmarshaling JSON---5-9: " + variants.error());
  // The records are changed in place and encoded only after the last one succeeds, so a failure
  // never yields a half-rewritten list.
  for (size_t i = 0; i < variants->size(); ++i)
    if (Status done = step((*variants)[i], i); !done) return Fail(done.error());
  return EncodeRecords(*variants);
}

}  // namespace

Result<json> BuildMercadoListing(const ListingInput& in, std::vector<std::string>&) {
  // Every variant gets the same main images; only the seller code depends on the variant.
  auto variants = RewriteVariants(in.quote.variationliststr, kVariantV10, [&](ojson& v, size_t) {
    v["imgUrl"] = in.carousel.main_images;
    return MercadoCode(in, v);
  });
  if (!variants) return variants.failure();
  const ojson& mb = in.platform;
  // Category, attributes and options come from the quote, the title from the product, and
  // currency, prices and terms from the platform record. Prices are sent as text made by
  // Float32Text.
  json record = {{"itemId", ""},
                 {"productStatus", 0},
                 {"preSaleFlag", 0},
                 {"currency", TextOf(mb, "currency")},
                 {"attributes", in.quote.attributesdata},
                 {"categoryId", in.quote.category_id},
                 {"sourceUrl", ""},
                 {"fullCid", in.quote.fullcid},
                 {"title", in.product.goods_title},
                 {"hasVariation", 1},
                 {"description", in.quote.description},
                 {"price", models::Float32Text(FloatOf(mb, "price"))},
                 {"netProceedsPrice", models::Float32Text(FloatOf(mb, "netProceedsPrice"))},
                 {"publishConfig", TextOf(mb, "publishConfig")},
                 {"saleTerms", TextOf(mb, "saleTerms")},
                 {"optionValue", in.quote.optionvalue},
                 {"videoUrl", ""},
                 {"variationListStr", *variants}};
  SetNulls(record, {"id", "productId"});
  SetOffline(record, in);
  return record;
}

Result<json> BuildShopeeListing(const ListingInput& in, std::vector<std::string>&) {
  // Decoded ahead of the variants because both the variation images and the option keys of the
  // record are read from it.
  auto options = models::DecodeRecordText(in.quote.optionvalue, models::kOptionV12Xpqq);
  if (!options) return Fail("【xp_quantuo】---json解析出错--7--2-2-error-: " + options.error());
  auto models_text = RewriteVariants(in.quote.variationliststr, kVariantV12, [&](ojson& v, size_t) {
    // Shopee keys a template by both options exactly as they stand.
    const std::string key = TextOf(v, "option1") + "|" + TextOf(v, "option2");
    CodeChoice choice = ChooseSellerCode(
        in, [&](const Template& t) { return t.template_content == key; }, tools::GetNewSkuByMoban);
    // Without a chosen code the variant keeps the modelSku from the quote.
    if (choice.code) v["modelSku"] = *choice.code;
    return Status::Ok();
  });
  if (!models_text) return models_text.failure();
  auto images = VariationImages(in, *options);
  if (!images) return images.failure();
  const ojson& mb = in.platform;
  // The same kind of figure leaves in different types: originalPrice, weight, normalStock and the
  // package sizes as text, daysToShip as a number.
  json record = {{"brandInfo", TextOf(mb, "BrandInfo")},
                 {"categoryId", in.quote.category_id},
                 {"sourceUrl", ""},
                 {"fullCid", in.quote.fullcid},
                 {"itemId", TextOf(mb, "itemId")},
                 {"itemSku", ItemSku(in)},
                 {"descriptionType", "extended"},
                 {"descriptionInfoStr", HtmlDescription(in, tools::FormatImages_xp_quanqiu)},
                 {"itemName", in.product.goods_title},
                 {"hasVariation", true},
                 {"mainImage", in.carousel.main_images},
                 {"draftImgUrl", in.carousel.main_images},
                 {"variationImage", *images},
                 {"originalPrice", models::Float32Text(FloatOf(mb, "originalPrice"))},
                 {"weight", models::Float32Text(FloatOf(mb, "weight"))},
                 {"normalStock", IntText(mb, "normalStock")},
                 {"daysToShip", mb.value("daysToShip", int64_t{0})},
                 {"sellerStock", TextOf(mb, "sellerStock")},
                 {"condition", "NEW"},
                 {"attributes", in.quote.attributesdata},
                 {"variationListStr", *models_text},
                 {"discountInfo", in.quote.bz},
                 {"logisticsInfo", in.quote.mainproductskuspec},
                 {"publishDxmShop", TextOf(mb, "publishDxmShop")}};
  for (const char* key : {"endTime", "oldImgUrl", "sizeChart", "videoThumbnail"}) record[key] = "";
  for (const char* key : {"option1", "option1Value", "option2", "option2Value"}) record[key] = TextOf(*options, key);
  for (const char* key : {"packageLength", "packageWidth", "packageHeight"}) record[key] = IntText(mb, key);
  SetNulls(record, {"id", "fullCidToSite", "sourceUrlToSite"});
  record["op"] = in.op;
  record["shopId"] = in.shop_id;
  return record;
}

Result<json> BuildOzonListing(const ListingInput& in, std::vector<std::string>&) {
  // i is the variant's place in the quote's list, and that place alone pairs it with its carousel
  // group, so the list must not be reordered before this step.
  auto variants = RewriteVariants(in.quote.variationliststr, kVariantV13, [&](ojson& v, size_t i) {
    SetOzonPictures(in, v, i);
    return OzonCode(in, v);
  });
  if (!variants) return variants.failure();
  auto merged = MergeAttribute(in);
  if (!merged) return merged.failure();
  const ojson& mb = in.platform;
  // vat is copied with whatever JSON type the platform record holds and becomes the number 0 only
  // when the key is absent.
  json record = {{"id", nullptr},
                 {"op", in.op},
                 {"dxmState", "offline"},
                 {"shopId", in.shop_id},
                 {"newCategoryId", TextOf(mb, "newCategoryId")},
                 {"attribute", in.quote.attributesdata},
                 {"sourceUrl", ""},
                 {"fullCid", in.quote.fullcid},
                 {"name", in.product.goods_title},
                 {"vat", mb.value("vat", ojson(0))},
                 {"pdf", ""},
                 {"mergeAttribute", *merged},
                 {"brand", TextOf(mb, "brand")},
                 {"brandId", TextOf(mb, "brandId")},
                 {"description", in.quote.description},
                 {"sizeChart", ""},
                 {"video", ""},
                 {"content", in.quote.bz},
                 {"variantInfo1", in.quote.optionvalue},
                 {"variantListStr", *variants},
                 {"otherVariantAttribute", in.quote.mainproductskuspec},
                 {"skuTitle", mb.value("skuTitle", int64_t{0})},
                 {"reviewsPromoOpen", mb.value("reviewsPromoOpen", int64_t{0})}};
  for (const char* key : {"productId", "sourcePlatform", "mergeMd5", "dxmOfflineState"}) record[key] = "";
  return record;
}

namespace {

// Mercado, Shopee and Ozon load their SKU templates once the variant list is at hand.
const std::vector<TemplateLoad> kLateSkuTemplates = {{TemplateSet::Sku, Stage::AfterPhotos}};

}  // namespace

// Both objects are static because the family stores the recipe's address and is itself returned by
// reference.
const ListingFamily& MercadoFamily() {
  static const ListingRecipe recipe{.templates = kLateSkuTemplates,
                                    .platform_record = &models::kMbcontentMkdqq,
                                    .early_variants = &kVariantV10,
                                    .build = BuildMercadoListing};
  static const ListingFamily family{.tag = "【md_quanqiu】", .recipe = &recipe};
  return family;
}

const ListingFamily& ShopeeFamily() {
  // kVariantV12 is named here and in BuildShopeeListing, so a change to its fields has to suit
  // both uses.
  static const ListingRecipe recipe{.templates = kLateSkuTemplates,
                                    .platform_record = &models::kMbcontentXpqq,
                                    .early_variants = &kVariantV12,
                                    .build = BuildShopeeListing};
  static const ListingFamily family{
      .tag = "【xp_quantuo】", .zip_tag = "【xp_quantuo】", .record_tag = "【xp_quantuo】", .recipe = &recipe};
  return family;
}

const ListingFamily& OzonFamily() {
  // kVariantV13 has to keep variantAttribute, mainImage, images and sku, the fields that the Ozon
  // variant step reads or sets.
  static const ListingRecipe recipe{.templates = kLateSkuTemplates,
                                    .platform_record = &models::kMbcontentOzdqt,
                                    .early_variants = &kVariantV13,
                                    .build = BuildOzonListing};
  static const ListingFamily family{.tag = "【md_quanqiu】", .recipe = &recipe};
  return family;
}

}  // namespace quvix::handlers::listing
