// The Temu recipes: the draft's own product record, read as the quote reader reads an ERP
// product, with the chosen templates applied over it, then built by the Temu listing family
// itself, so the draft road and the local-upload road post the same record.
#include <algorithm>
#include <map>

#include "handlers/listing/temu_listing.h"
#include "models/marketplace.h"
#include "models/quote.h"
#include "models/quote_records.h"
#include "platform/text.h"
#include "tools/quote_pull.h"
#include "vendor/recipe_parts.h"
#include "vendor/recipes.h"

namespace quvix::vendor {

namespace {

using json = nlohmann::json;

// The shop kinds the Temu family tells apart by the shop's type number.
json ParsedList(const std::string& text) {
  // Reworks a Temu draft in a fixed order: template sizes over its variants, modules after its
  // description, then size chart fields, pictures and title, before BuildTemuListing makes the
  // record. The steps pass JSON as text, because the quote keeps its lists that way. A failing
  // step ends the run with its reason, so no partial listing is returned. The list parser here
  // gives null for anything but an array, which lets callers tell unreadable text from an empty
  // list.
  json parsed = json::parse(text, nullptr, false);
  return parsed.is_array() ? parsed : json();
}

// Entries that are not text or are blank are skipped and the rest trimmed: [" S ", "", 5, "M"]
// gives S and M, in template order.
std::vector<std::string> TemplateSizes(const json& list) {
  std::vector<std::string> sizes;
  for (const auto& size : list)
    if (size.is_string() && !platform::Trim(size.get<std::string>()).empty())
      sizes.push_back(platform::Trim(size.get<std::string>()));
  return sizes;
}

// A new size of a colour: the colour's first variant under the new size, without the ERP's ids
// or seller code, its size value renamed.
json NewSizeVariant(const json& first, const std::string& size) {
  json variant = first;
  const std::string old_size = RequestText(first, "option2");
  variant["option2"] = size;
  // Left as copied, these ids would make two variants claim the same SKU.
  variant["id"] = 0;
  variant["productSkuId"] = 0;
  variant["extCode"] = "";
  json specs = json::parse(RequestText(first, "productSkuSpecReqs"), nullptr, false);
  if (specs.is_array()) {
    // Only the spec carrying the old size changes. Copying Red/S to L renames the S spec and
    // clears its id, while the Red spec keeps both name and id. Specs that are not a list stay as
    // copied.
    for (auto& spec : specs)
      if (spec.is_object() && RequestText(spec, "specName") == old_size) {
        spec["specName"] = size;
        spec["specId"] = 0;
      }
    variant["productSkuSpecReqs"] = specs.dump();
  }
  return variant;
}

// The quote template's size chart fields, sent only when they are not empty.
void ApplyQuoteTemplate(const json& request, models::Quote& quote) {
  if (auto ids = RequestText(request, "size_template_ids"); !ids.empty()) quote.sizetemplateids = ids;
  if (auto charts = RequestText(request, "size_charts"); !charts.empty()) quote.size_charts = charts;
  if (auto req = RequestText(request, "customized_technology_req"); !req.empty()) {
    // The template content is JSON text inside the quote, so setting one field means parsing it
    // and writing it back. Content that is not an object is left alone.
    json mb = json::parse(quote.mbcontent, nullptr, false);
    if (mb.is_object()) {
      mb["customizedTechnologyReq"] = req;
      quote.mbcontent = mb.dump();
    }
  }
}

models::ShopType KindOfDraft(const json& product, bool local) {
  using enum models::ShopType;
  // A local shop is settled first, so its freight template is never looked at.
  if (local) return TemuLocal;
  return RequestText(product, "freightTemplateId").empty() ? TemuFull : TemuSemi;
}

Result<std::string> Rework(const json& request, bool local) {
  auto draft = DecodeDraft(RequestText(request, "source_txt"));
  if (!draft) return draft.failure();
  // The shop type has to be known before the quote is read, because the row reader takes it along
  // with the draft's body.
  const int shop_type = static_cast<int>(KindOfDraft(draft->product, local));
  handlers::listing::ListingInput in;
  in.shop_type = shop_type;
  in.shop_id = std::to_string(RequestNumber(request, "shop_id"));
  in.op = ListingOp(RequestNumber(request, "savetodraft"));
  in.quote = models::QuoteFromRow(tools::QuoteRowFromEditData(shop_type, draft->body));
  if (in.quote.variationliststr.empty()) return Fail("草稿没有变种(variationListStr)");
  // Sizes are applied to the quote's own variant text, and the result replaces it before the
  // listing is built.
  auto variants = ApplySizeTemplate(in.quote.variationliststr, RequestText(request, "size_value2"));
  if (!variants) return variants.failure();
  in.quote.variationliststr = *variants;
  auto description = ApplyProductModules(in.quote.description, RequestText(request, "product_value2"));
  if (!description) return description.failure();
  in.quote.description = *description;
  ApplyQuoteTemplate(request, in.quote);

  auto pictures = DraftPictures(draft->product);
  if (!pictures) return pictures.failure();
  in.photos.full = *pictures;
  in.photos.stored = *pictures;
  // One blank size for each picture keeps this list as long as the photo lists.
  in.photos.sizes.assign(pictures->size(), "");
  in.carousel = handlers::listing::ApplyCarouselRule("", in.photos.full);
  const std::string title = RequestText(request, "goods_title");
  // A title in the request wins over the draft's product name.
  in.product.goods_title = title.empty() ? RequestText(draft->product, "productName") : title;
  in.product.newxinghao = RequestText(draft->product, "outGoodsSn");
  in.product.id = RequestNumber(request, "id");
  // The settings stay at their defaults: the description is the draft's (with the modules), no
  // seller codes are made and the variants keep their own pictures and sizes.
  std::vector<std::string> progress;
  auto record = handlers::listing::BuildTemuListing(in, progress);
  if (!record) return Fail("草稿与模板不符: " + record.error());
  return record->dump();
}

}  // namespace

Result<std::string> ApplySizeTemplate(const std::string& variants_text, const std::string& size_value2) {
  // A blank template returns the text untouched, without even checking that the variants parse.
  if (platform::Trim(size_value2).empty()) return variants_text;
  const json size_list = ParsedList(size_value2);
  if (size_list.is_null()) return Fail("尺码模板无法解析");
  const std::vector<std::string> sizes = TemplateSizes(size_list);
  if (sizes.empty()) return Fail("尺码模板没有尺码");
  const json variants = ParsedList(variants_text);
  if (variants.is_null() || variants.empty()) return Fail("草稿没有变种");
  // The map sorts its keys, so this list keeps the colours in the order the draft first shows
  // them.
  std::vector<std::string> colours;
  std::map<std::string, std::vector<json>> by_colour;
  for (const auto& variant : variants) {
    if (!variant.is_object() || RequestText(variant, "option2").empty())
      return Fail("尺码模板与草稿不符: 草稿的变种没有尺码规格");
    // Variants without a colour share the empty key and form one group.
    const std::string colour = RequestText(variant, "option1");
    if (!by_colour.count(colour)) colours.push_back(colour);
    by_colour[colour].push_back(variant);
  }
  json out = json::array();
  // The template decides the sizes. A draft with Red/S, Red/M and Blue/S under a template of S and
  // L gives Red/S, Red/L, Blue/S and Blue/L: Red/M is dropped, and each L copies its colour's
  // first variant.
  for (const auto& colour : colours) {
    const std::vector<json>& own = by_colour[colour];
    for (const auto& size : sizes) {
      const auto kept =
          std::find_if(own.begin(), own.end(), [&](const json& v) { return RequestText(v, "option2") == size; });
      // A variant the draft already has is taken whole, with its ids and seller code. Taking the
      // front is valid because a colour is listed only when a variant is stored under it.
      out.push_back(kept != own.end() ? *kept : NewSizeVariant(own.front(), size));
    }
  }
  return out.dump();
}

Result<std::string> ApplyProductModules(const std::string& description, const std::string& modules_text) {
  if (platform::Trim(modules_text).empty()) return description;
  const json modules = ParsedList(modules_text);
  if (modules.is_null()) return Fail("产品模板无法解析");
  // A blank description or the text "null" starts an empty list, while other text that is not a
  // list is an error, so existing floors are not silently lost.
  json floors = platform::Trim(description).empty() || description == "null" ? json::array() : ParsedList(description);
  if (floors.is_null()) return Fail("草稿的详情无法解析");
  for (const auto& module : modules) {
    const std::string name = RequestText(module, "moduleName");
    const json data = json::parse(RequestText(module, "data"), nullptr, false);
    if (!module.is_object() || data.is_discarded() || data.is_null()) return Fail("产品模板模块无法解析: " + name);
    // Numbering follows the floors already there: after two draft floors the first module gets 3
    // and the next 4, as both floorId and priority.
    const int64_t n = static_cast<int64_t>(floors.size()) + 1;
    const std::string type = RequestText(module, "moduleType");
    // contentList must be a list, so a module whose data is a single value is wrapped in one.
    nlohmann::ordered_json floor = {{"floorId", n},  {"lang", "zh"},
                                    {"key", name},   {"type", type.empty() ? "text" : type},
                                    {"priority", n}, {"contentList", data.is_array() ? data : json::array({data})}};
    // The ordered and the plain JSON types differ, so the floor crosses over as text.
    floors.push_back(json::parse(floor.dump()));
  }
  return floors.dump();
}

Result<std::string> ReworkTemuDraft(const json& request) { return Rework(request, false); }
Result<std::string> ReworkLocalTemuDraft(const json& request) { return Rework(request, true); }

}  // namespace quvix::vendor
