// The AliExpress Choice recipe: the draft's own product record with the quote template's
// properties, qualifications, customs code, options, stock and package applied, its SKU
// properties tied to the category's Color and Size attributes, built by the Choice family itself.
#include <map>

#include "handlers/listing/families.h"
#include "models/json_values.h"
#include "models/marketplace.h"
#include "models/quote.h"
#include "models/quote_records.h"
#include "models/record_shape.h"
#include "tools/quote_pull.h"
#include "vendor/recipe_parts.h"
#include "vendor/recipes.h"

namespace quvix::vendor {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr int kChoiceShopType = static_cast<int>(models::ShopType::AliexpressChoice);

// attributeName → attributeId of the Color and Size attributes read in step 1.
Result<std::map<std::string, std::string>> CategoryAttributes(const std::string& text) {
  const json list = json::parse(text, nullptr, false);
  if (!list.is_array()) return Fail("类目属性无法解析");
  std::map<std::string, std::string> ids;
  for (const auto& a : list)
    if (a.is_object()) ids[RequestText(a, "attributeName")] = RequestText(a, "attributeId");
  if (ids.empty()) return Fail("类目没有 Color/Size 属性");
  return ids;
}

// The quote template's package, price and stock over one SKU, and its properties tied to the
// category's attribute ids.
Status RewriteSku(const json& request, const json& first_variant, const std::map<std::string, std::string>& attributes,
                  json& sku) {
  for (const char* key : {"packageHeight", "packageLength", "packageWidth", "packageWeight"})
    if (auto value = RequestText(first_variant, key); !value.empty()) sku[key] = value;
  json mb = json::parse(RequestText(request, "comcontent"), nullptr, false);
  std::string price = mb.is_object() ? RequestText(mb, "goods_price") : std::string();
  if (price.empty()) price = RequestText(first_variant, "skuPrice");
  if (!price.empty()) {
    try {
      sku["skuPrice"] = std::stod(price);
    } catch (...) {
      return Fail("报价模板的价格不是数字: " + price);
    }
  }
  if (auto stock = RequestText(request, "choice_stock_str"); !stock.empty()) sku["choiceJITStockStr"] = stock;
  json properties = json::parse(RequestText(sku, "skuProperties"), nullptr, false);
  if (!properties.is_array()) return Fail("草稿的SKU属性无法解析");
  for (auto& p : properties) {
    const std::string name = RequestText(p, "sku_property_name");
    const auto it = attributes.find(name);
    if (it == attributes.end()) return Fail("草稿的SKU属性不在类目属性中: " + name);
    p["sku_property_id"] = it->second;
  }
  sku["skuProperties"] = properties.dump();
  return Status::Ok();
}

Result<std::string> RewriteSkus(const json& request, const std::string& variants) {
  auto attributes = CategoryAttributes(RequestText(request, "attribute"));
  if (!attributes) return attributes.failure();
  json skus = json::parse(variants, nullptr, false);
  if (!skus.is_array() || skus.empty()) return Fail("草稿没有SKU");
  json first = json::parse(RequestText(request, "value2"), nullptr, false);
  if (!first.is_object()) first = json::object();
  for (auto& sku : skus) {
    if (!sku.is_object()) return Fail("草稿的SKU无法解析");
    if (Status done = RewriteSku(request, first, *attributes, sku); !done) return Fail(done.error());
  }
  return skus.dump();
}

// The draft's platform record with the quote template's values where it has them.
ojson PlatformRecord(const json& request, const json& product) {
  ojson record = models::PullRecord(models::kMbcontentSmtqt, product);
  const json mb = json::parse(RequestText(request, "comcontent"), nullptr, false);
  if (mb.is_object())
    for (const char* key : {"brandId", "currencyCode", "productUnit", "msrTrId", "manufactureId"})
      if (auto value = RequestText(mb, key); !value.empty()) record[key] = value;
  if (auto code = RequestText(request, "hs_code"); !code.empty()) record["hsCode"] = code;
  if (auto aeo = RequestText(request, "aeo_info_struct"); !aeo.empty()) record["aeopQualificationStruct"] = aeo;
  return record;
}

}  // namespace

Result<std::string> ReworkChoiceDraft(const json& request) {
  auto draft = DecodeDraft(RequestText(request, "source_txt"));
  if (!draft) return draft.failure();
  handlers::listing::ListingInput in;
  in.shop_type = kChoiceShopType;
  in.shop_id = std::to_string(RequestNumber(request, "shop_id"));
  in.op = ListingOp(RequestNumber(request, "savetodraft"));
  in.quote = models::QuoteFromRow(tools::QuoteRowFromEditData(kChoiceShopType, draft->body));
  // The edit page answers the SKUs as a list; the quote reader keeps them as text.
  if (in.quote.variationliststr.empty()) {
    const json& list = models::FieldIgnoreCase(draft->product, "variationList");
    if (list.is_array()) in.quote.variationliststr = list.dump();
  }
  auto skus = RewriteSkus(request, in.quote.variationliststr);
  if (!skus) return skus.failure();
  in.quote.variationliststr = *skus;
  if (auto properties = RequestText(request, "product_properties"); !properties.empty())
    in.quote.attributesdata = properties;
  if (auto options = RequestText(request, "optionvalue"); !options.empty()) in.quote.optionvalue = options;
  in.platform = PlatformRecord(request, draft->product);

  auto pictures = DraftPictures(draft->product);
  if (!pictures) return pictures.failure();
  in.photos.full = *pictures;
  in.photos.stored = *pictures;
  in.photos.sizes.assign(pictures->size(), "");
  in.carousel = handlers::listing::ApplyCarouselRule("", in.photos.full);
  const std::string title = RequestText(request, "goods_title");
  in.product.goods_title = title.empty() ? RequestText(draft->product, "subject") : title;
  in.product.id = RequestNumber(request, "xinghao");
  // Position 0 picks no photo, so every SKU keeps its own pictures.
  const size_t sku_count = json::parse(in.quote.variationliststr).size();
  for (size_t i = 0; i < sku_count; ++i) in.product.single_shunxu += i ? "#0" : "0";
  std::vector<std::string> progress;
  auto record = handlers::listing::BuildSmtListing(in, progress);
  if (!record) return Fail("草稿与模板不符: " + record.error());
  return record->dump();
}

}  // namespace quvix::vendor
