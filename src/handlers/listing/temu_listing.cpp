// Temu listings (full-managed, semi-managed and local shops): the quote's SKC and variant lists
// with the uploaded photos, new seller codes and, on request, the product's own sizes and prices.
#include "handlers/listing/temu_listing.h"

#include <spdlog/spdlog.h>

#include "models/marketplace.h"
#include "models/quote_records.h"
#include "tools/listing_text.h"

namespace quvix::handlers::listing {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Builds the JSON record of a Temu listing from a quote and a product. TemuSteps first loads the
// templates and task text the settings ask for into its TemuInput, then passes that input to
// BuildTemuListing. There the SKCs, variants and description are built in turn, the quote's
// mbcontent is decoded, and the keys of the shop type are laid over the common record; the first
// failure ends the build. The quote holds its lists as JSON text, so each is decoded by a spec,
// changed in place and encoded again.
const RecordSpec kSkcSpec = {{"parentSpecId", FieldKind::Int},    {"parentSpecName", FieldKind::Text},
                             {"specId", FieldKind::Any},          {"specName", FieldKind::Text},
                             {"previewImgUrls", FieldKind::Text}, {"extCode", FieldKind::Text},
                             {"productSkcId", FieldKind::Text}};

// productSkuSpecReqs is text at this level although it holds JSON of its own, which BuildSpecs
// decodes with kSpecReqSpec.
const RecordSpec kVariantSpec = {{"id", FieldKind::Int},
                                 {"productSkuId", FieldKind::Int},
                                 {"supplierPrice", FieldKind::Int},
                                 {"suggestedPrice", FieldKind::Int},
                                 {"suggestedPriceCurrencyType", FieldKind::Text},
                                 {"extCode", FieldKind::Text},
                                 {"length", FieldKind::Float32},
                                 {"width", FieldKind::Float32},
                                 {"height", FieldKind::Float32},
                                 {"weight", FieldKind::Float32},
                                 {"codeType", FieldKind::Int},
                                 {"code", FieldKind::Text},
                                 {"numberOfPieces", FieldKind::Int},
                                 {"skuClassification", FieldKind::Int},
                                 {"pieceUnitCode", FieldKind::Int},
                                 {"individuallyPacked", FieldKind::Int},
                                 {"thumbUrl", FieldKind::Text},
                                 {"productSkuSpecReqs", FieldKind::Text},
                                 {"productSkuSpec", FieldKind::Text},
                                 {"basePrice", FieldKind::Int},
                                 {"listPrice", FieldKind::Int},
                                 {"stock", FieldKind::Int},
                                 {"option1", FieldKind::Text},
                                 {"option2", FieldKind::Text},
                                 {"productSkuAccessories", FieldKind::Text},
                                 {"productSkuStockQuantityReq", FieldKind::Text}};

const RecordSpec kSpecReqSpec = {{"specId", FieldKind::Any},
                                 {"parentSpecName", FieldKind::Text},
                                 {"specName", FieldKind::Text},
                                 {"parentSpecId", FieldKind::Int}};

// Text and Decimal throw when the key is missing or holds another kind of value, so they are meant
// for records decoded by a spec that lists the key.
std::string Text(const ojson& record, const char* key) { return record.at(key).get<std::string>(); }
std::string Decimal(const ojson& record, const char* key) { return std::to_string(record.at(key).get<int64_t>()); }

// "|"-split keeping empty parts.
std::vector<std::string> SplitKeepEmpty(const std::string& text) {
  // a||b gives a, an empty part and b. Empty text gives one empty part, so the result always has a
  // front to read or replace.
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
    parts.push_back(text.substr(start, bar - start));
  parts.push_back(text.substr(start));
  return parts;
}

std::string WithoutTrailingBar(std::string text) {
  // Removes one bar at most: a|b| becomes a|b, and a|| becomes a|.
  if (!text.empty() && text.back() == '|') text.pop_back();
  return text;
}

// With first_sucai_image on, the picture comes from the first position of the carousel order; when
// that yields none, the first photo is used. photos.full must therefore hold at least one entry.
std::string MaterialImage(const TemuInput& in) {
  const std::string& order = in.product.lunbo_shunxu;
  if (in.settings.first_sucai_image == 1 && !order.empty()) {
    std::vector<std::string> parts = SplitTrimmed(order, '#');
    const int p = parts.empty() ? 0 : ParsePosition(parts.front());
    if (p >= 1 && static_cast<size_t>(p) <= parts.size())
      if (auto url = PhotoAt(in.photos.full, p)) return *url;
  }
  return in.photos.full.front();
}

// With use_huohao off the quote's extCode stays. With it on, the SKC gets newxinghao itself or, if
// templates are in use, the code of the first template equal to its specName; no match leaves
// extCode alone.
void SetSkcCode(const TemuInput& in, ojson& skc) {
  if (in.settings.use_huohao != 1) return;
  if (in.settings.use_huohao_skc_mb != 1) {
    skc["extCode"] = in.product.newxinghao;
    return;
  }
  for (const auto& t : in.skc_templates)
    if (t.template_content == Text(skc, "specName")) {
      skc["extCode"] = tools::GetNewSkcByMoban(t.replaced_content, in.product.newxinghao, in.product.newxinghaonick);
      return;
    }
}

// Carousel pictures of the SKCs; false when the positions ran out (the rest keep theirs).
bool SetSkcPictures(const TemuInput& in, std::vector<ojson>& skcs, std::vector<std::string>& progress, size_t m) {
  const auto& groups = in.carousel.groups;
  ojson& skc = skcs[m];
  // Without an order each SKC shows the whole set of main images.
  if (in.product.lunbo_shunxu.empty()) {
    skc["previewImgUrls"] = in.carousel.main_images;
    return true;
  }
  // Group m belongs to SKC m. BuildSkcs has already matched the counts when there are several
  // groups; with a single group the bound check lets the first SKC change and the others keep
  // their pictures.
  if (groups.size() > 1 || (groups.size() == 1 && in.settings.use_single_skc == 1)) {
    if (m < groups.size())
      skc["previewImgUrls"] = WithoutTrailingBar(replaceParts(Text(skc, "previewImgUrls"), groups[m], in.photos.full));
    return true;
  }
  // A plain order has one position per SKC. A grouped order that reaches this point yields no
  // positions, so the first SKC already reports the shortage and ends the loop.
  std::vector<std::string> positions =
      in.carousel.grouped ? std::vector<std::string>{} : SplitTrimmed(in.product.lunbo_shunxu, '#');
  if (m >= positions.size()) {
    progress.emplace_back("[LOCALUP]---轮播图数量不能小于skc数量");
    spdlog::warn("【PublicProduct】---5---1--序号id 大于当前的lunbo_indexes==-跳出--{}--{}", m, positions.size());
    return false;
  }
  if (auto url = PhotoAt(in.photos.full, ParsePosition(positions[m]))) {
    // Only the first picture is swapped: a|b|c with the new picture x becomes x|b|c. A position
    // without a photo leaves the list as quoted.
    std::vector<std::string> pictures = SplitKeepEmpty(Text(skc, "previewImgUrls"));
    pictures.front() = *url;
    skc["previewImgUrls"] = JoinBar(pictures);
  }
  return true;
}

Result<std::string> BuildSkcs(const TemuInput& in, std::vector<std::string>& progress) {
  // Text of ten characters or fewer, such as [], counts as no SKC list and gives an empty string
  // rather than an error.
  if (in.quote.mainproductskuspec.size() <= 10) return std::string();
  auto skcs = DecodeRecords(in.quote.mainproductskuspec, kSkcSpec);
  if (!skcs) return Fail("【PublicProduct】---json解析出错-4-4--error-: " + skcs.error());
  const size_t groups = in.carousel.groups.size();
  if (groups > 1 && groups != skcs->size())
    return Fail(fmt::format("自己填写的轮播skc顺序列表长度和 引用商品的轮播skc列表长度不一致，--自己的={}--引用的={}",
                            groups, skcs->size()));
  // The code is set before the pictures, so the SKC that runs out of positions still has its new
  // code. With the order 2#5 and four SKCs, the first two can get both, the third gets the code
  // alone and the fourth stays as quoted. The list is still encoded and returned as a success.
  for (size_t m = 0; m < skcs->size(); ++m) {
    SetSkcCode(in, (*skcs)[m]);
    if (!SetSkcPictures(in, *skcs, progress, m)) break;
  }
  return EncodeRecords(*skcs);
}

// Scales the task text's numbers to the record's units: a length of 12.5 becomes 125, a weight of
// 0.5 becomes 500 and a price of 19.5 becomes 1950. Every variant that is rewritten gets the same
// values, and the currency is set along with the prices.
void ReplaceSizes(const models::TaskText& t, ojson& variant) {
  variant["length"] = Float32Value(t.length_double * 10);
  variant["width"] = Float32Value(t.width_double * 10);
  variant["height"] = Float32Value(t.height_double * 10);
  variant["weight"] = Float32Value(t.weight_double * 1000);
  variant["supplierPrice"] = static_cast<int64_t>(t.supplier_price_double * 100);
  variant["suggestedPrice"] = static_cast<int64_t>(t.suggested_price_double * 100);
  variant["suggestedPriceCurrencyType"] = "CNY";
}

// Returns the specifications as text, with the word null standing for an empty list. Input of ten
// characters or fewer is taken as empty without being decoded, so it cannot fail.
Result<std::string> BuildSpecs(const TemuInput& in, const std::string& specs_text) {
  std::vector<ojson> specs;
  if (specs_text.size() > 10) {
    auto decoded = DecodeRecords(specs_text, kSpecReqSpec);
    if (!decoded) return Fail("【PublicProduct】-json解析出错-6--3-error-: " + decoded.error());
    specs = std::move(decoded).value();
  }
  for (auto& spec : specs) {
    if (in.settings.use_variant_mb != 1) break;
    // The first template naming the parent specification decides: imagelx 1 puts in the task
    // text's category, 2 puts in newxinghao, and other values leave specName unchanged. The search
    // ends at that template in each case.
    for (const auto& t : in.variant_templates) {
      if (t.template_content != Text(spec, "parentSpecName")) continue;
      if (t.imagelx == 1) spec["specName"] = in.task_text.category;
      if (t.imagelx == 2) spec["specName"] = in.product.newxinghao;
      break;
    }
  }
  std::string encoded = EncodeRecords(specs);
  return encoded.size() <= 10 ? std::string("null") : encoded;
}

// Picture, code, sizes and specifications of one variant; false leaves it as the quote has it.
Result<bool> RewriteVariant(const TemuInput& in, const std::vector<std::string>& groups, ojson& variant, size_t m) {
  // groups[m] needs no bound check because BuildVariants has refused a group count that differs
  // from the number of variants.
  if (groups.size() >= 2) {
    variant["thumbUrl"] = WithoutTrailingBar(replaceParts(Text(variant, "thumbUrl"), groups[m], in.photos.full));
  } else {
    std::vector<std::string> positions = SplitTrimmed(in.product.single_shunxu, '#');
    // Leaving here skips the code, sizes and specifications too: with 4#2 and three variants the
    // third stays entirely as quoted. A listed position without a photo keeps the old thumbUrl,
    // but the remaining steps still run.
    if (m >= positions.size()) return false;
    if (auto url = PhotoAt(in.photos.full, ParsePosition(positions[m]))) variant["thumbUrl"] = *url;
  }
  if (auto code =
          SkuCode(in.settings, in.sku_templates, in.product, Text(variant, "option1"), Text(variant, "option2")))
    variant["extCode"] = *code;
  if (in.settings.use_variant_size_replace == 1) ReplaceSizes(in.task_text, variant);
  // Runs whatever the settings say, so even specifications without a template match are encoded
  // afresh, and a short or empty text turns into null.
  auto specs = BuildSpecs(in, Text(variant, "productSkuSpecReqs"));
  if (!specs) return specs.failure();
  variant["productSkuSpecReqs"] = *specs;
  return true;
}

Result<std::string> BuildVariants(const TemuInput& in) {
  auto variants = DecodeRecords(in.quote.variationliststr, kVariantSpec);
  if (!variants) return Fail("Error unmarshaling JSON---5-9: " + variants.error());
  std::vector<std::string> groups;
  // The bar alone decides the form of the order. With it, each group serves one variant and the
  // counts must agree; without it, each variant takes one position and a shorter list is accepted.
  if (in.product.single_shunxu.find('|') != std::string::npos) {
    groups = SplitTrimmed(in.product.single_shunxu, '|');
    if (groups.size() != variants->size())
      return Fail(fmt::format("自己填写的尺码顺序列表长度和 引用商品的尺码列表长度不一致，--自己的={}--引用的={}",
                              groups.size(), variants->size()));
  }
  // The test sees whether the call failed, not the bool inside the result, so a variant left as
  // quoted does not stop the loop.
  for (size_t m = 0; m < variants->size(); ++m)
    if (auto rewritten = RewriteVariant(in, groups, (*variants)[m], m); !rewritten) return rewritten.failure();
  return EncodeRecords(*variants);
}

// public_description 0 keeps the quote's description; other values replace it with one image block
// per photo, in photo order.
Result<std::string> BuildDescription(const TemuInput& in) {
  if (in.settings.public_description == 0) return in.quote.description;
  ojson blocks = ojson::array();
  for (size_t i = 0; i < in.photos.full.size(); ++i) {
    // sizes runs parallel to full, with width before height: 800|1200 gives width 800 and height
    // 1200. Text that does not split into exactly two parts fails the listing, and the message
    // counts pictures from 1 while priority counts from 0.
    std::vector<std::string> size = SplitKeepEmpty(in.photos.sizes[i]);
    if (size.size() != 2)
      return Fail(fmt::format("【PublicProduct】-图片尺寸加载出错-7---1-Error --error-: 第{}张图片尺寸为\"{}\"", i + 1,
                              in.photos.sizes[i]));
    ojson image = {
        {"imgUrl", in.photos.full[i]}, {"height", ParsePosition(size[1])}, {"width", ParsePosition(size[0])}};
    blocks.push_back(
        {{"lang", "zh"}, {"type", "image"}, {"priority", std::to_string(i)}, {"contentList", ojson::array({image})}});
  }
  return blocks.dump();
}

Result<ojson> DecodeMbcontent(const std::string& text) {
  // Parsing runs with exceptions off, so broken text comes back as a discarded value and becomes
  // an ordinary failure. The message is the same for every kind of syntax error.
  json parsed = json::parse(text, nullptr, false);
  auto record = parsed.is_discarded() ? Result<ojson>(Fail("unexpected end of JSON input"))
                                      : DecodeRecord(parsed, models::kMbcontent);
  if (!record) return Fail("【PublicProduct】---json解析出错--7--2-1-error-: " + record.error());
  return record;
}

// The translated name travels as JSON text inside the record: Mug becomes {"en":"Mug"}.
std::string NameI18n(const std::string& en) { return json{{"en", en}}.dump(); }

// The keys a shop type adds to the record.
void AddShopTypeKeys(const TemuInput& in, const ojson& mb, json& record) {
  // Must run after CommonRecord, because it overwrites keys that function sets to empty text. A
  // shop type that is not recognised is handled as TemuFull and takes the default branch.
  switch (models::ShopTypeOf(in.shop_type).value_or(models::ShopType::TemuFull)) {
    case models::ShopType::TemuLocal:
      for (const char* key : {"certificationInfo", "costTemplateid", "importDesignation"}) record[key] = Text(mb, key);
      record["fulfillmentType"] = Decimal(mb, "fulfillmentType");
      record["shipmentLimitDay"] = Decimal(mb, "shipmentLimitDay");
      record["outGoodsSn"] = in.product.newxinghao;
      return;
    case models::ShopType::TemuSemi:
      record["shipmentLimitSecond"] = Decimal(mb, "shipmentLimitSecond");
      record["freightTemplateId"] = Text(mb, "freightTemplateId");
      record["productWarehouseRouteReq"] = Text(mb, "productWarehouseRouteReq");
      // A semi-managed listing gets a name here whatever the setting, with goods_title filling the
      // en entry when english_title is off. The default branch leaves productNameI18n empty in
      // that case.
      record["productNameI18n"] =
          NameI18n(in.settings.english_title == 1 ? in.product.english_title : in.product.goods_title);
      return;
    default:
      record["customizedTechnologyReq"] = Text(mb, "customizedTechnologyReq");
      if (in.settings.english_title == 1) record["productNameI18n"] = NameI18n(in.product.english_title);
  }
}

// Holds the keys shared by the shop types. Several numbers, such as packageShape and region2Id,
// are sent as decimal text, and mainImage and draftImgUrl carry the same pictures.
json CommonRecord(const TemuInput& in, const ojson& mb) {
  const models::Quote& q = in.quote;
  json record = {{"id", nullptr},
                 {"op", in.op},
                 {"productId", q.product_id},
                 {"shopId", in.shop_id},
                 {"dxmState", "offline"},
                 {"categoryType", q.category_type},
                 {"categoryId", q.category_id},
                 {"fullCid", q.fullcid},
                 {"sourceUrl", ""},
                 {"attributes", q.attributesdata},
                 {"productName", in.product.goods_title},
                 {"productNameI18n", ""},
                 {"outerGoodsUrl", ""},
                 {"mainImage", in.carousel.main_images},
                 {"draftImgUrl", in.carousel.main_images},
                 {"sensitiveAttr", Text(mb, "sensitiveAttr")},
                 {"optionValue", q.optionvalue},
                 {"customizedTechnologyReq", ""},
                 {"personalizationSwitch", q.personalization_switch},
                 {"goodsModel", Text(mb, "goodsModel")},
                 {"packageShape", std::to_string(q.package_shape)},
                 {"packageType", std::to_string(q.package_type)},
                 {"packageImages", q.packageimglist},
                 {"productSemiManagedReq", q.productsemimanagedreq},
                 {"inventoryRegion", q.inventoryregion},
                 {"sizeTemplateIds", q.sizetemplateids},
                 {"sizeCharts", q.size_charts},
                 {"dxmVideoId", "0"},
                 {"videoUrl", q.video_url},
                 {"productOrigin", Text(mb, "productOrigin")},
                 {"region2Id", Decimal(mb, "region2Id")},
                 {"region1", Text(mb, "region1")},
                 {"region2", Text(mb, "region2")},
                 {"basePlate", q.bz}};
  // These keys are sent with empty text instead of being left out of the record.
  for (const char* key :
       {"dxmPdfUrl", "instructionsId", "qualifiedEn", "instructionsTranslateId", "instructionsName", "originFileUrl"})
    record[key] = "";
  return record;
}

}  // namespace

Result<json> BuildTemuListing(const TemuInput& in, std::vector<std::string>& progress) {
  // use_single_skc needs a grouped order, so a carousel order without a bar is refused before
  // anything is built.
  if (in.settings.use_single_skc == 1 && in.product.lunbo_shunxu.find('|') == std::string::npos)
    return Fail("【PublicProduct】---4--1-1--启用单组skc 替换，必须包含|-");
  const std::string material = MaterialImage(in);
  // May add a progress line even though a later step then fails the listing.
  auto skcs = BuildSkcs(in, progress);
  if (!skcs) return skcs.failure();
  auto variants = BuildVariants(in);
  if (!variants) return variants.failure();
  auto description = BuildDescription(in);
  if (!description) return description.failure();
  auto mb = DecodeMbcontent(in.quote.mbcontent);
  if (!mb) return mb.failure();
  json record = CommonRecord(in, *mb);
  record["materialImgUrl"] = material;
  record["mainProductSkuSpecReqs"] = *skcs;
  record["variationListStr"] = *variants;
  record["description"] = *description;
  AddShopTypeKeys(in, *mb, record);
  return record;
}

namespace {

// Carries one TemuInput from AfterSettings to BuildRecord, so the two must be called in that
// order. make_steps creates a new object on each call, which keeps templates of one run out of the
// next.
class TemuSteps : public FamilySteps {
 public:
  bool AfterSettings(ListingRun& run) override {
    const models::CommonIni& s = run.settings;
    // Pairs each setting with the set it asks for and the list to fill. Sets that are not wanted
    // stay empty.
    const std::pair<bool, std::pair<TemplateSet, std::vector<Template>*>> sets[] = {
        {s.use_huohao_sku_mb == 1, {TemplateSet::Sku, &in_.sku_templates}},
        {s.use_huohao_skc_mb == 1, {TemplateSet::Skc, &in_.skc_templates}},
        {s.use_variant_mb == 1, {TemplateSet::Variant, &in_.variant_templates}}};
    for (const auto& [wanted, set] : sets) {
      if (!wanted) continue;
      auto loaded = LoadTemplateSet(run, kPublishTag, set.first);
      // An empty set ends the step just as a failed query does, since LoadTemplateSet returns
      // nullopt for both. Sets after it are not loaded.
      if (!loaded) return false;
      *set.second = std::move(loaded).value();
    }
    // The task text is required only for size replacement; without that setting an empty or broken
    // text does not matter.
    return s.use_variant_size_replace != 1 || ReadTaskText(run);
  }

  Result<json> BuildRecord(ListingRun& run) override { return BuildFromRun(run, in_, BuildTemuListing); }

 private:
  // Fills in_.task_text, from which ReplaceSizes takes sizes and prices and BuildSpecs the
  // category. Empty text is reported as progress and logged, while text that cannot be decoded is
  // only logged.
  bool ReadTaskText(const ListingRun& run) {
    if (run.product.tasktext.empty()) {
      run.Progress("[LOCALUP]---商品的TaskText为空-无法使用变种尺寸替换---");
      spdlog::error("【PublicProduct】---3--2-2-----商品的TaskText为空-无法使用变种尺寸替换-");
      return false;
    }
    auto text = models::DecodeTaskText(run.product.tasktext);
    if (!text) {
      spdlog::error("[PublicProduct]----TaskText---3--2-3-无法使用变种尺寸--解析JSON数据错误--shop_id={}---err={}",
                    run.shop_id, text.error());
      return false;
    }
    in_.task_text = std::move(text).value();
    return true;
  }

  TemuInput in_;
};

}  // namespace

// With del_album_photos_only set, ReleasePhotos marks the photos of an accepted listing only when
// use_qiniu_cos is 0. ReplyLog::None makes LogReply write nothing for this family.
const ListingFamily& TemuFamily() {
  static const ListingFamily family{
      .tag = kPublishTag,
      .gate_shows_status = true,
      .del_album_photos_only = true,
      .reply_log = ReplyLog::None,
      .make_steps = []() -> std::unique_ptr<FamilySteps> { return std::make_unique<TemuSteps>(); },
  };
  return family;
}

}  // namespace quvix::handlers::listing
