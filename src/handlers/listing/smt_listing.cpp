// AliExpress Choice listings: per-SKU pictures and properties, two marketing images drawn from the
// carousel order (a plain list or exactly three groups), a desktop and a mobile description.
#include <random>

#include <spdlog/spdlog.h>

#include "handlers/listing/families.h"
#include "handlers/listing/family_parts.h"
#include "models/quote_records.h"
#include "tools/listing_text.h"

namespace quvix::handlers::listing {

namespace {

using json = nlohmann::json;
using namespace field;

// Builds the JSON record of one listing from a quote and a product. BuildSmtListing runs three
// steps in order, the SKU list, the marketing images and the descriptions, and returns the first
// failure before the record is put together. The steps share no state but the constant
// ListingInput: photos.full supplies the picture links, and the position lists single_shunxu and
// lunbo_shunxu choose among them. The specs here drive the decoding of JSON text held in the
// quote, and SmtFamily hands the builder and its template sets to the shared flow.
const RecordSpec kVariantV11 = {{"id", I},
                                {"skuCode", T},
                                {"skuPrice", FieldKind::Float32},
                                {"scItemBarCode", T},
                                {"packageWeight", T},
                                {"packageLength", T},
                                {"packageWidth", T},
                                {"packageHeight", T},
                                {"specialProductTypeList", A},
                                {"originalBox", T},
                                {"status", T},
                                {"skuId", I},
                                {"skuProperties", T},
                                {"imageList", A},
                                {"choiceJITStockStr", T}};
// Entries of the JSON text inside a SKU's skuProperties, which RewriteSku decodes and dumps back
// to text.
const RecordSpec kSkuItemV11 = {{"sku_property_id", T},   {"sku_property_name", T},
                                {"property_value_id", T}, {"sku_property_value", T},
                                {"sku_image", T},         {"property_value_definition_name", T}};

// The mobile description.
const RecordSpec kImageStyleV11 = {{"width", I}, {"height", I}, {"hasMargin", FieldKind::Bool}};
const RecordSpec kImageItemV11 = {{"url", T}, {"style", R, &kImageStyleV11}};
const RecordSpec kTextStyleV11 = {{"fontSize", I}, {"color", T}, {"fontWeight", T}, {"align", T}};
const RecordSpec kTextContentV11 = {{"class", T}, {"content", T}, {"style", R, &kTextStyleV11}};
const RecordSpec kModuleV11 = {
    {"type", T}, {"texts", Rs, &kTextContentV11, true}, {"images", Rs, &kImageItemV11, true}};
const RecordSpec kDescriptionV11 = {{"moduleList", Rs, &kModuleV11}, {"version", T}};

std::string Tagged(const ListingInput& in, const char* text) {
  return fmt::format("【smt_quantuo】{}{}", text, in.product.id);
}

// The template key of a SKU: name|value of every property, run together.
std::string PropertyKey(const ojson& properties) {
  std::string key;
  // Nothing separates two properties: Color=Red and Size=M give Color|RedSize|M, so a template has
  // to spell out the same run in the same property order to match.
  for (const auto& p : properties) key += TextOf(p, "sku_property_name") + "|" + TextOf(p, "sku_property_value");
  return key;
}

// Changes the SKU in place. A failure can leave it with a new imageList and old properties, which
// does no harm because BuildSkus then drops the whole list.
Status RewriteSku(const ListingInput& in, ojson& sku, const std::optional<std::string>& picture) {
  // The value stored is the text of a one-entry JSON array, not an array. Without a picture the
  // quote's list stays.
  if (picture) sku["imageList"] = json::array({*picture}).dump();
  auto decoded = DecodeRecords(TextOf(sku, "skuProperties"), kSkuItemV11);
  if (!decoded) return Fail("Error unmarshaling JSON---6-2-1-: " + decoded.error());
  ojson properties = ojson::array();
  for (auto& p : *decoded) properties.push_back(std::move(p));
  // The picture goes on the first property alone; the others keep the sku_image they were decoded
  // with.
  if (!properties.empty() && picture) properties[0]["sku_image"] = *picture;
  const std::string key = PropertyKey(properties);
  // Variant templates are compared with the first property's name|value, not with the full key,
  // and the first match in list order wins.
  if (in.settings.use_variant_mb == 1 && !properties.empty()) {
    const std::string first =
        TextOf(properties[0], "sku_property_name") + "|" + TextOf(properties[0], "sku_property_value");
    for (const auto& t : in.variant_templates)
      if (t.template_content == first) {
        properties[0]["property_value_definition_name"] =
            tools::GetNewSkuByMoban_smt(t.replaced_content, in.product.newxinghao, in.product.newxinghaonick);
        break;
      }
  }
  CodeChoice choice = ChooseSellerCode(
      in, [&](const Template& t) { return t.template_content == key; }, tools::GetNewSkuByMoban_smt);
  if (choice.code) sku["skuCode"] = *choice.code;
  // A code that came from no template also becomes the first property's definition name, replacing
  // what a variant template may have put there just above.
  if (choice.code && !choice.matched && !properties.empty())
    properties[0]["property_value_definition_name"] = *choice.code;
  sku["skuProperties"] = properties.dump();
  return Status::Ok();
}

// Element i of single_shunxu belongs to SKU i, so the counts must agree: 3#1#2 serves three SKUs
// and fails for four. One SKU that cannot be rewritten fails the whole list.
Result<std::string> BuildSkus(const ListingInput& in) {
  auto skus = DecodeRecords(in.quote.variationliststr, kVariantV11);
  if (!skus) return Fail("Error unmarshaling JSON---5-9: " + skus.error());
  const std::vector<std::string> elements = SplitTrimmed(in.product.single_shunxu, '#');
  if (elements.size() != skus->size())
    return Fail(fmt::format("自己填写的尺码顺序列表长度和 引用商品的轮播sku列表长度不一致，--自己的={}--引用的={}",
                            elements.size(), skus->size()));
  for (size_t i = 0; i < skus->size(); ++i)
    if (Status done = RewriteSku(in, (*skus)[i], PhotoAtElement(elements, i, in.photos.full)); !done)
      return Fail(done.error());
  return EncodeRecords(*skus);
}

struct Images {
  std::string main;
  std::string market1;  // scene
  std::string market2;  // white background
};

// Returns an index from 0 to n - 1. n must be at least 1, as zero would divide by zero or wrap n -
// 1. A supplied draw is reduced modulo n, so 7 with n = 3 gives 1; otherwise each thread seeds its
// own engine once and needs no lock.
size_t Draw(const ListingInput& in, size_t n) {
  if (in.draw) return in.draw(n) % n;
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
}

// Groups are split at | and positions at #. For 1#2#3|4#5|6 the main images come from 1#2#3,
// market2 is drawn from the pictures of 4 and 5, and market1 is the picture of 6. photos.full must
// not be empty, since its front is read unchecked.
Result<Images> GroupedImages(const ListingInput& in) {
  const std::vector<std::string> groups = SplitTrimmed(in.product.lunbo_shunxu, '|');
  if (groups.size() != 3) return Fail(Tagged(in, "---7-1---轮播图必须为三组---id="));
  const auto& full = in.photos.full;
  Images images{.main = ApplyCarouselRule(groups[0], full).main_images, .market1 = "", .market2 = ""};
  // A draw among the valid positions only, so the same product never publishes or fails by chance.
  const std::vector<std::string> white = PhotosAtElements(SplitTrimmed(groups[1], '#'), full);
  // An empty group falls back to the first picture, while a group whose positions match no picture
  // is an error.
  if (SplitTrimmed(groups[1], '#').empty()) images.market2 = full.front();
  else if (white.empty()) return Fail(Tagged(in, "---7-2---百度图序号不能超过最大值---id="));
  else images.market2 = white[Draw(in, white.size())];
  const std::vector<std::string> scene = SplitTrimmed(groups[2], '#');
  // Just the first scene position counts, so 6#7 uses 6. An empty group takes the second picture,
  // or the first when there is one picture in all.
  if (scene.empty()) {
    images.market1 = full.size() > 1 ? full[1] : full.front();
  } else if (auto url = PhotoAt(full, ParsePosition(scene.front()))) {
    images.market1 = *url;
  } else {
    return Fail(Tagged(in, "---7-2---场景图只能必须为1组---id="));
  }
  return images;
}

// In a plain list the second element gives market2 and the third market1: 4#2#5 uses 2 for the
// white background and 5 for the scene. A missing or unusable element falls back to the first
// picture here instead of failing.
Result<Images> MarketingImages(const ListingInput& in) {
  if (in.carousel.grouped) return GroupedImages(in);
  const std::vector<std::string> elements = SplitTrimmed(in.product.lunbo_shunxu, '#');
  const auto& full = in.photos.full;
  return Images{.main = in.carousel.main_images,
                .market1 = PhotoAtElement(elements, 2, full).value_or(full.front()),
                .market2 = PhotoAtElement(elements, 1, full).value_or(full.front())};
}

struct Descriptions {
  std::string detail;
  std::string mobile;
};

// public_description 0 keeps the quote's texts, 1 adds the product's pictures to them, and other
// values leave both descriptions empty. The mobile description is read from quote.size_charts.
Result<Descriptions> BuildDescriptions(const ListingInput& in) {
  switch (in.settings.public_description) {
    case 0: return Descriptions{in.quote.description, in.quote.size_charts};
    case 1: break;
    default: return Descriptions{};
  }
  auto mobile = models::DecodeRecordText(in.quote.size_charts, kDescriptionV11);
  if (!mobile) return Fail("Error unmarshaling JSON---6-2-1-: " + mobile.error());
  ojson images = ojson::array();
  for (const auto& url : in.photos.full)
    images.push_back({{"url", url}, {"style", {{"width", 1000}, {"height", 1000}, {"hasMargin", false}}}});
  // The index creates a missing key as null, so an absent or null moduleList becomes an empty
  // array before the push. The pictures form one new module after the quoted ones.
  ojson& modules = (*mobile)["moduleList"];
  if (!modules.is_array()) modules = ojson::array();
  modules.push_back({{"type", "image"}, {"images", images}});
  return Descriptions{in.quote.description + tools::FormatImages_smt_pc(in.photos.full), mobile->dump()};
}

}  // namespace

Result<json> BuildSmtListing(const ListingInput& in, std::vector<std::string>&) {
  auto skus = BuildSkus(in);
  if (!skus) return skus.failure();
  auto images = MarketingImages(in);
  if (!images) return images.failure();
  auto descriptions = BuildDescriptions(in);
  if (!descriptions) return descriptions.failure();
  // value() uses its default when the key is absent; a key holding text or null where a number is
  // read throws instead.
  const ojson& mb = in.platform;
  json record = {{"id", nullptr},
                 {"op", in.op},
                 {"shopId", in.shop_id},
                 {"categoryId", in.quote.category_id},
                 {"productType", mb.value("productType", 0)},
                 {"subject", in.product.goods_title},
                 {"sourceUrl", ""},
                 {"fullCid", in.quote.fullcid},
                 {"productProperties", in.quote.attributesdata},
                 {"mainImage", images->main},
                 {"marketImage1", images->market1},
                 {"marketImage2", images->market2},
                 {"optionValues", in.quote.optionvalue},
                 {"variationListStr", *skus},
                 {"mobileDetail", descriptions->mobile},
                 {"detail", descriptions->detail},
                 {"sizeChartIdListJson", ""},
                 {"productUnit", TextOf(mb, "productUnit")},
                 {"lotNum", mb.value("lotNum", 0)},
                 {"hsNewAttribute", ""},
                 {"msrEuId", std::to_string(mb.value("msrEuId", int64_t{0}))},
                 {"msrTrId", CategoryNumber(TextOf(mb, "msrTrId"))},
                 {"currencyCode", TextOf(mb, "currencyCode")},
                 {"dxmScheduleTimeStr", ""}};
  for (const char* key : {"hsCode", "aeopQualificationStruct", "manufactureId", "brandId"})
    record[key] = TextOf(mb, key);
  return record;
}

// Both objects are function statics because the family keeps the recipe's address, which must stay
// valid as long as the returned reference is used.
const ListingFamily& SmtFamily() {
  static const ListingRecipe recipe{
      .templates = {{TemplateSet::Variant, Stage::BeforePhotos, false}, {TemplateSet::Sku, Stage::AfterPhotos}},
      .platform_record = &models::kMbcontentSmtqt,
      .early_variants = &kVariantV11,
      .build = BuildSmtListing};
  static const ListingFamily family{.tag = "【smt_quantuo】", .recipe = &recipe};
  return family;
}

}  // namespace quvix::handlers::listing
