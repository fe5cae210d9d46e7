// Shein listings, organised by SKC: each SKC's carousel group names its detail photos, its square
// photo (after "F") and its colour block from the fixed-image library (after "S").
#include <algorithm>
#include <cstdio>

#include <spdlog/spdlog.h>

#include "handlers/listing/families.h"
#include "handlers/listing/family_parts.h"
#include "models/quote_records.h"
#include "tools/erp_client.h"

namespace quvix::handlers::listing {

namespace {

using json = nlohmann::json;
using namespace field;

// Variants are read and written back through this list, so its order is the order sent in
// variantListStr, and a key of the quote that is not listed here is lost on the way.
const RecordSpec kShenVariant = {{"id", I},
                                 {"skcValueId", A},
                                 {"images", T},
                                 {"skcCustomValue", T},
                                 {"variationInfo", T},
                                 {"sku", T},
                                 {"quantity", I},
                                 {"weight", F},
                                 {"width", F},
                                 {"length", F},
                                 {"height", F},
                                 {"mallState", I},
                                 {"link", T},
                                 {"price", F},
                                 {"supplierCode", T},
                                 {"packageType", T},
                                 {"supplierBarcode", A},
                                 {"warehouseInventory", T},
                                 {"srpPrice", A},
                                 {"srpCurrency", T},
                                 {"collectData", T},
                                 {"purchaseStatus", I},
                                 {"quantityType", I},
                                 {"quantityNum", I},
                                 {"quantityUnit", I}};
const RecordSpec kShenImage = {{"type", I}, {"url", T}, {"id", T}};
// Used to validate every SKC of the quote and to read its names. SkcRecord keeps only the two
// names and builds the other fields anew, yet a wrong kind in any listed field still stops the
// listing.
const RecordSpec kShenSkc = {{"valueName", T},
                             {"valueNameCn", T},
                             {"detail", FieldKind::TextList},
                             {"detailImgs", FieldKind::Records, &kShenImage},
                             {"square", T},
                             {"squareImg", FieldKind::Record, &kShenImage},
                             {"piece", T},
                             {"pieceImg", FieldKind::Record, &kShenImage},
                             {"shelfWay", T},
                             {"hopeOnSaleDate", T}};

ojson Image(int type, const std::string& url) { return {{"type", type}, {"url", url}, {"id", ""}}; }

// One SKC's carousel group: detail positions, then F and the square position, then S and the
// colour block's id.
struct SkcGroup {
  std::vector<std::string> detail;  // position elements, in order
  // 0 is outside the photo range, so it stands for no square photo.
  int square = 0;
  int64_t colour_block = 0;
};

// Splits a group at its first F and first S. "1#2F3S45" gives detail elements 1 and 2, square
// position 3 and "45" as the text of the block id. The result is nullopt when a marker is missing
// or S comes first, and BuildSkcs then drops that SKC.
std::optional<SkcGroup> ParseGroup(const std::string& group) {
  const size_t f = group.find('F');
  const size_t s = group.find('S');
  if (f == std::string::npos || s == std::string::npos || f > s) {
    std::puts("输入字符串格式不正确");
    return std::nullopt;
  }
  // With F at index 3 and S at index 5 the middle part is one character long. The check above
  // guarantees that S follows F; otherwise this length would wrap around.
  return SkcGroup{SplitTrimmed(std::string_view(group).substr(0, f), '#'),
                  ParsePosition(group.substr(f + 1, s - f - 1)), CategoryNumber(group.substr(s + 1))};
}

struct Variants {
  std::string text;
  std::vector<std::string> skcs;  // SKC value ids in order of first appearance
};

// Puts the size pictures into the quote's variants and collects the SKC ids that BuildSkcs pairs
// with carousel groups.
Result<Variants> BuildVariants(const ListingInput& in) {
  auto variants = DecodeRecords(in.quote.variationliststr, kShenVariant);
  if (!variants) return Fail("Error unmarshaling JSON---5-9: " + variants.error());
  const std::vector<std::string> elements = SplitTrimmed(in.product.single_shunxu, '#');
  Variants out;
  // Stops at the shorter list. Variants beyond the last position element keep the images they came
  // with and add no SKC id, but they are still encoded into the text. An empty position text
  // therefore leaves skcs empty, which BuildSheinListing treats as a stop.
  for (size_t i = 0; i < variants->size() && i < elements.size(); ++i) {
    ojson& v = (*variants)[i];
    // The field holds JSON as text, hence the dump. An element without a matching photo leaves the
    // variant's own images in place.
    if (auto url = PhotoAtElement(elements, i, in.photos.full)) v["images"] = ojson::array({Image(1, *url)}).dump();
    const std::string skc = tools::JsonText(v["skcValueId"]);
    // The order of first appearance must be kept, because BuildSkcs matches SKC i to group i.
    // Variants of SKCs 7, 7, 5 give the list 7, 5, so the second group belongs to 5.
    if (std::find(out.skcs.begin(), out.skcs.end(), skc) == out.skcs.end()) out.skcs.push_back(skc);
  }
  out.text = EncodeRecords(*variants);
  return out;
}

// An unknown id gives an empty address; the SKC's record is still built, with an empty piece.
std::string ColourBlockUrl(const ListingInput& in, int64_t id) {
  for (const auto& block : in.colour_blocks)
    if (block.id == id) return block.image_url;
  return std::string();
}

// Combines the names from the quote with pictures chosen by the group. An SKC that the quote does
// not know leaves base an empty object and does not fail.
ojson SkcRecord(const ListingInput& in, const json& quote_skcs, const std::string& skc, const SkcGroup& group) {
  ojson base = ojson::object();
  if (auto it = quote_skcs.find(skc); it != quote_skcs.end())
    if (auto decoded = DecodeRecord(*it, kShenSkc)) base = std::move(decoded).value();
  const std::vector<std::string> detail = PhotosAtElements(group.detail, in.photos.full);
  ojson detail_imgs = ojson::array();
  // The first photo that resolved gets type 1 and the rest type 2. Invalid positions are already
  // gone from the list, so a bad first element does not cost the SKC its type 1 picture.
  for (size_t k = 0; k < detail.size(); ++k) detail_imgs.push_back(Image(k == 0 ? 1 : 2, detail[k]));
  // A position outside the photos gives an empty address, and squareImg is still written with it.
  const std::string square = PhotoAt(in.photos.full, group.square).value_or("");
  const std::string piece = ColourBlockUrl(in, group.colour_block);
  return {{"valueName", TextOf(base, "valueName")},
          {"valueNameCn", TextOf(base, "valueNameCn")},
          {"detail", detail},
          {"detailImgs", detail_imgs},
          {"square", square},
          {"squareImg", Image(6, square)},
          {"piece", piece},
          {"pieceImg", Image(5, piece)},
          {"shelfWay", ""},
          {"hopeOnSaleDate", ""}};
}

ojson SiteImages(const ListingInput& in, const SkcGroup& group, size_t index) {
  ojson infos = ojson::array();
  // imageSort comes from the place in the group, not from the count of photos found: "1#9#2" with
  // three photos gives sort values 1 and 3.
  for (size_t k = 0; k < group.detail.size(); ++k)
    if (auto url = PhotoAt(in.photos.full, ParsePosition(group.detail[k])))
      infos.push_back({{"imageItemId", nullptr}, {"imageSort", k + 1}, {"imageUrl", *url}});
  ojson site = {{"channel", ""}, {"mainSite", ""}, {"site", "shein-us"}};
  // The index is the SKC's place among all collected ids, so the first code ends in "-0" and a
  // dropped SKC leaves a gap in the numbering.
  return ojson::array({{{"imageGroupCode", in.product.newxinghao + "-" + std::to_string(index)},
                        {"imageInfoList", infos},
                        {"siteList", ojson::array({site})}}});
}

struct Skcs {
  // Plain json sorts its keys, so the SKCs are written in ascending order of id text and not in
  // the order of their groups.
  json values = json::object();  // SKC value id → record
  json site_images = json::object();
  std::vector<std::string> dropped;
};

// Pairs SKC ids with carousel groups by index. A malformed group drops only its own SKC and the
// later pairs stay aligned. Ids beyond the last group are dropped as well, and an order text
// without a bar counts as a single group.
Skcs BuildSkcs(const ListingInput& in, const json& quote_skcs, const std::vector<std::string>& skc_ids) {
  const std::vector<std::string> groups = SplitTrimmed(in.product.lunbo_shunxu, '|');
  Skcs out;
  for (size_t i = 0; i < skc_ids.size(); ++i) {
    std::optional<SkcGroup> group = i < groups.size() ? ParseGroup(groups[i]) : std::nullopt;
    if (!group) {
      out.dropped.push_back(skc_ids[i]);
      continue;
    }
    out.values[skc_ids[i]] = SkcRecord(in, quote_skcs, skc_ids[i], *group);
    out.site_images[skc_ids[i]] = SiteImages(in, *group, i);
  }
  return out;
}

// Only checks that the quote's text is a JSON object; its content is not used, as the record's own
// site images come from BuildSkcs. The check runs whichever description setting is in force.
Status CheckSiteDetail(const ListingInput& in) {
  const std::string& text = in.quote.mainproductskuspec;
  if (text.empty())
    return Fail(fmt::format("【PublicProduct】---5-1--old_siteDetailImageInfoList_str 为空--id={}", in.product.id));
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return Fail(
        fmt::format("【PublicProduct】---5--4----id={}---解析JSON失败={}--", in.product.id,
                    parsed.is_discarded() ? "invalid character in JSON text" : "json: cannot unmarshal into map"));
  return Status::Ok();
}

}  // namespace

// Builds variants first, as their SKC ids decide which carousel groups are read, then SKC records,
// then the full record. Errors come back as complete log lines for the caller to print. Expects
// in.platform and in.colour_blocks to be loaded already.
Result<json> BuildSheinListing(const ListingInput& in, std::vector<std::string>& progress) {
  auto variants = BuildVariants(in);
  if (!variants) return variants.failure();
  // Empty text and a JSON null both count as no SKCs in the quote and are accepted; broken text or
  // another JSON type stops.
  json quote_skcs = in.quote.optionvalue.empty() ? json::object() : json::parse(in.quote.optionvalue, nullptr, false);
  if (quote_skcs.is_null()) quote_skcs = json::object();
  if (quote_skcs.is_discarded() || !quote_skcs.is_object()) return Fail("【PublicProduct】--解析JSON失败--4-3---");
  // Decoding every entry here, even those no variant uses, means that SkcRecord can ignore a
  // decode failure later: the only case left there is an id absent from the quote.
  for (const auto& [id, skc] : quote_skcs.items())
    if (!DecodeRecord(skc, kShenSkc)) return Fail("【PublicProduct】--解析JSON失败--4-3---");
  if (variants->skcs.empty()) return Fail("skuv2keys 为0 ");
  Skcs skcs = BuildSkcs(in, quote_skcs, variants->skcs);
  if (!skcs.dropped.empty()) {
    // Their variants still go out; the seller should know their pictures do not.
    std::string ids;
    for (const auto& id : skcs.dropped) ids += (ids.empty() ? "" : ",") + id;
    progress.push_back("[LOCALUP]---轮播分组缺失或格式不正确,这些SKC未发送图片--skc=" + ids +
                       "--id=" + std::to_string(in.product.id));
  }
  const std::string skc_text = skcs.values.dump();
  spdlog::info("【PublicProduct】---5---new_skcvalue_str={}---id={}", skc_text, in.product.id);
  if (Status checked = CheckSiteDetail(in); !checked) return Fail(checked.error());
  // Switches two fields together. A nonzero setting sends the site images with an empty
  // description; 0 sends the quote's description with an empty image list.
  const bool from_photos = in.settings.public_description != 0;
  const ojson& mb = in.platform;
  // A missing attribute id counts as 0, so the record carries "0" with an empty name.
  const int64_t skc_attribute = mb.value("skcAttributeId", int64_t{0});
  // mainImage takes the first photo, so in.photos.full must not be empty; LoadPhotos stops the
  // listing before this point when it is.
  json record = {{"categoryId", CategoryNumber(in.quote.category_id)},
                 {"currency", TextOf(mb, "currency")},
                 {"srpCurrency", TextOf(mb, "currency")},
                 {"productTypeId", mb.value("productTypeId", int64_t{0})},
                 {"attribute", in.quote.attributesdata},
                 {"brand", ""},
                 {"sourceUrl", ""},
                 {"name", in.product.goods_title},
                 {"supplierCode", in.product.newxinghao},
                 {"description", from_photos ? std::string() : in.quote.description},
                 {"sizeChart", in.quote.size_charts},
                 {"skcAttributeId", std::to_string(skc_attribute)},
                 {"skcAttributeName", skc_attribute == 27 ? "颜色" : ""},
                 {"variantInfo", TextOf(mb, "variantInfo")},
                 {"siteDetailImageInfoList", from_photos ? skcs.site_images.dump() : std::string()},
                 {"skcValueInfo", skc_text},
                 {"variantListStr", variants->text},
                 {"mainImage", in.photos.full.front()},
                 {"extraImages", ""},
                 {"spuName", ""}};
  SetNulls(record, {"fullCid", "images", "id", "productStatus"});
  SetOffline(record, in);
  return record;
}

// Both objects are function statics, built once on first use and alive until the program ends,
// which the references held by RecipeSteps need. The recipe must be declared first because the
// family stores its address. With the size order check off, an empty single_shunxu gets as far as
// the builder, which stops when it finds no SKC ids.
const ListingFamily& SheinFamily() {
  static const ListingRecipe recipe{
      .templates = {}, .platform_record = &models::kMbcontent, .colour_blocks = true, .build = BuildSheinListing};
  static const ListingFamily family{.tag = kPublishTag,
                                    .check_size_order = false,
                                    .log_carousel = false,
                                    .reply_log = ReplyLog::ShortTag,
                                    .recipe = &recipe};
  return family;
}

}  // namespace quvix::handlers::listing
