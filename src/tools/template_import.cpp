// Bulk imports of replacement templates (and fixed pictures) from a quote reference in the ERP.
#include "tools/template_import.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

#include <spdlog/spdlog.h>

#include "models/marketplace.h"
#include "models/template_kind.h"
#include "platform/text.h"
#include "store/template_store.h"
#include "tools/erp_client.h"
#include "tools/listing_text.h"
#include "tools/quote_pull.h"

namespace quvix::tools {

namespace {

using json = nlohmann::json;

// Imports template rows from one quote: the product is fetched with the shop cookie, a list stored
// as JSON text inside it is decoded, and each usable entry becomes a pair of content to match and
// replacement code. The shop type decides which address, list key and code field are read. Ozon
// needs a second request for its category attributes, and fixed pictures come from the description
// and go to their own store call. Errors travel up as messages and end in a result with code -1.
// Writing comes last, so a failure while reading or building rows stores nothing.
struct TemplateRow {
  std::string content;
  std::string replaced;
};

// A list of rows, or the failure message.
using Built = Result<std::vector<TemplateRow>>;

ImportResult Failure(std::string message) { return {-1, std::move(message), 0}; }

std::string Field(const json& object, const char* key) { return JsonText(FieldIgnoreCase(object, key)); }

// Turns the parser's exception into an empty optional. The error text is written only when parsing
// throws, so valid JSON of the wrong shape, such as an object where a list is expected, adds no
// detail to the caller's message.
std::optional<json> Parse(const std::string& text, std::string* error = nullptr) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

// GET the quote's edit data; the whole decoded body, or the failure message.
Result<json> FetchQuote(const command::Context& ctx, const ImportTarget& target, const std::string& path,
                        const char* tag) {
  EditData fetched = FetchQuoteEditData(ctx, target.cookie, path, target.quote_id, tag);
  if (fetched.failure == EditDataFailure::Transport) return Fail("获取数据错误5 " + fetched.detail);
  if (fetched.failure == EditDataFailure::NotFound) return Fail("请确认ck 以及商品应用ID 是否正确");
  // Transport and not-found are handled above, so what remains here is a body that could not be
  // decoded.
  if (fetched.failure) return Fail("获取失败6");
  // The body is a member of a local struct, which a plain return would copy; the explicit move
  // avoids copying the whole product.
  return std::move(fetched.body);
}

// Gives a reference and not a copy, so the body must outlive the product; callers passing a
// fetched body keep it in a local variable for that reason.
const json& ProductOf(const json& body) { return FieldIgnoreCase(FieldIgnoreCase(body, "data"), "product"); }

// The product's list held as JSON text under `key`.
Result<json> ListOf(const json& product, const char* key, const std::string& failure) {
  // The list is JSON inside JSON: the body is already decoded, but this field is a string such as
  // "[{...}]" and needs its own parse. Unparsable text and a value that is not an array both give
  // the caller's message.
  std::string error;
  auto list = Parse(Field(product, key), &error);
  if (!list || !list->is_array()) return Fail(failure);
  return std::move(*list);
}

// All rows in one transaction: the first failed insert leaves the table as it was.
Status InsertTemplates(const command::Context& ctx, const ImportTarget& target, models::TemplateKind mblx,
                       const std::vector<TemplateRow>& rows) {
  // Taken once before the loop, so all rows of one import carry the same creation time.
  const int64_t now = std::time(nullptr);
  std::vector<models::NewTemplate> added;
  for (const auto& row : rows) {
    models::NewTemplate t;
    t.shop_id = target.shop_id;
    t.mblx = models::Mblx(mblx);
    t.template_name = target.template_name;
    t.template_content = row.content;
    t.replaced_content = row.replaced;
    t.quote_id = target.quote_id;
    t.create_time = now;
    added.push_back(std::move(t));
  }
  return store::AddTemplates(ctx.db, added);
}

// Takes a Built so that a failed row builder can be handed over unchecked; plain vectors convert
// to it. The count is reported as given and is not derived from the rows, because callers pass the
// length of the source list.
ImportResult Store(const command::Context& ctx, const ImportTarget& target, models::TemplateKind mblx,
                   const Built& rows, int64_t count) {
  if (!rows) return Failure(rows.error());
  if (Status stored = InsertTemplates(ctx, target, mblx, *rows); !stored) return Failure(stored.error());
  return {1, "success", count};
}

// Builds the match text from both options: "Red" and "XL" give "Red|XL".
std::string OptionPair(const json& entry) { return Field(entry, "option1") + "|" + Field(entry, "option2"); }

// Rows from a list whose entries give the content and the code directly.
std::vector<TemplateRow> SimpleRows(const json& list, std::string (*content)(const json&), const char* code_key) {
  // Gives one row per entry in list order, duplicates included. The content builder is a plain
  // function pointer, so a lambda passed here must not capture anything.
  std::vector<TemplateRow> rows;
  for (const auto& entry : list) rows.push_back({content(entry), Field(entry, code_key)});
  return rows;
}

// AliExpress: a variant whose properties do not decode ends the list there; earlier rows stay.
std::vector<TemplateRow> SmtSkuRows(const json& list) {
  std::vector<TemplateRow> rows;
  for (const auto& entry : list) {
    auto properties = Parse(Field(entry, "skuProperties"));
    if (!properties || !properties->is_array()) break;
    std::string content;
    // Pairs are appended with nothing between them: Color/Red followed by Size/M gives
    // "Color|RedSize|M". An empty property list still yields a row, with empty content.
    for (const auto& p : *properties) content += Field(p, "sku_property_name") + "|" + Field(p, "sku_property_value");
    rows.push_back({content, Field(entry, "skuCode")});
  }
  return rows;
}

Built MercadoSkuRows(const json& list) {
  std::vector<TemplateRow> rows;
  for (const auto& entry : list) {
    auto pair = GetAllValues(Field(entry, "optionValue"));
    // Unlike the AliExpress rows, one option value that cannot be read fails the whole list, so
    // none of its rows are stored.
    if (!pair) return Fail(pair.error());
    rows.push_back({pair->first, Field(entry, "variationSku")});
  }
  return rows;
}

// Ozon: one variant attribute with more than two options gives each variant its option's name.
ImportResult PullOzonSku(const command::Context& ctx, const ImportTarget& target) {
  auto body = FetchQuote(ctx, target, "/api/ozonProduct/quoteEdit.json?&singleCopy=1", "PullSku");
  if (!body) return Failure(body.error());
  if (JsonInt(FieldIgnoreCase(*body, "code")) != 0) return Failure("获取商品信息失败7");
  const json& product = ProductOf(*body);
  std::string error;
  // The keys of this object are attribute ids; they are matched below against the attributes of
  // the product's category.
  auto variant_info = Parse(Field(product, "variantInfo1"), &error);
  if (!variant_info || !variant_info->is_object()) return Failure("获取商品信息失败8" + error);

  ErpClient erp(ctx.settings.endpoints, ctx.settings.http, target.cookie);
  auto reply =
      erp.PostForm("/api/ozonCategoryNew/attributeList.json", {{"categoryId", Field(product, "newCategoryId")}},
                   {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "*/*"}});
  if (!reply) return Failure("获取商品信息失败9" + reply.error());
  auto attributes_body = Parse(reply->body, &error);
  // One branch is a temporary, so the conditional yields a new value, and the reference keeps it
  // alive until the function returns. That is why a pointer into it can be held below. A reply
  // that did not parse gives null and fails the array test.
  const json& attributes = attributes_body ? FieldIgnoreCase(*attributes_body, "data") : json();
  if (!attributes.is_array()) return Failure("获取商品信息失败9" + error);

  const json* chosen = nullptr;
  for (const auto& attribute : attributes) {
    // Both conditions must hold and the first match wins: an attribute with 2 options is passed
    // over, one with 3 is taken.
    if (variant_info->contains(Field(attribute, "attributeId")) &&
        JsonInt(FieldIgnoreCase(attribute, "optionsNum")) > 2) {
      chosen = &attribute;
      break;
    }
  }
  if (!chosen) return Failure("获取商品信息失败10");
  const int64_t attribute_id = JsonInt(FieldIgnoreCase(*chosen, "attributeId"));
  auto options = Parse(Field(*chosen, "options"), &error);
  if (!options || !options->is_array()) return Failure("获取商品信息失败11" + error);
  auto variants = Parse(Field(product, "variantListStr"), &error);
  if (!variants || !variants->is_array()) return Failure("解析尺码json失败12" + error);

  std::vector<TemplateRow> rows;
  for (const auto& variant : *variants) {
    auto elements = Parse(Field(variant, "variantAttribute"), &error);
    if (!elements || !elements->is_array()) return Failure("解析尺码json失败12" + error);
    // The fallback for a variant that lacks the chosen attribute, has no values for it, or names
    // an id missing from the options. The variant still gets a row, so the number of rows equals
    // the number of variants.
    std::string content = "|0";
    for (const auto& element : *elements) {
      // Elements of other attributes are skipped, and the loop stops after the first element of
      // the chosen one; only the first of its values counts.
      if (JsonInt(FieldIgnoreCase(element, "id")) != attribute_id) continue;
      const json& values = FieldIgnoreCase(element, "values");
      if (!values.is_array() || values.empty()) break;
      auto dict_id = GetDictValueID_oz(FieldIgnoreCase(values.front(), "dictionary_value_id"));
      if (!dict_id) return Failure(dict_id.error());
      // Swaps the numeric id for the option's name: id 971 with valueCn "Red" gives "Red|971". The
      // search runs to the end, so if an id occurred twice the later name would stand.
      for (const auto& option : *options)
        if (JsonInt(FieldIgnoreCase(option, "id")) == *dict_id)
          content = Field(option, "valueCn") + "|" + std::to_string(*dict_id);
      break;
    }
    rows.push_back({content, Field(variant, "sku")});
  }
  return Store(ctx, target, models::TemplateKind::Sku, rows, static_cast<int64_t>(variants->size()));
}

}  // namespace

// Accepts the id as a number or as text, and null counts as 0. A number or text that does not
// convert is an error, as are booleans, arrays and objects; the Ozon import then stops with that
// message.
Result<int64_t> GetDictValueID_oz(const json& value) {
  if (value.is_null()) return int64_t{0};
  if (value.is_number()) {
    if (auto number = models::JsonNumberInt64(value)) return *number;
    return Fail("strconv.ParseInt: value out of range: " + value.dump());
  }
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (auto parsed = platform::ParseWhole<int64_t>(text)) return *parsed;
    return Fail("strconv.ParseInt: parsing \"" + text + "\": invalid syntax");
  }
  return Fail(std::string("未知类型: ") + value.type_name());
}

// TikTok Choice and the other shop types differ in three places: address, list key, and the fields
// read from each entry. The same flag drives all of them, so a new shop type has to be settled in
// each one.
ImportResult PullSkc(const command::Context& ctx, const ImportTarget& target) {
  const bool tiktok = models::Is(target.shop_type, models::ShopType::TiktokChoice);
  auto body = FetchQuote(ctx, target,
                         tiktok ? models::SkuQuotePath(target.shop_type) : models::TemuQuoteEditPath(target.shop_type),
                         "PullSkc");
  if (!body) return Failure(body.error());
  auto list = ListOf(ProductOf(*body), tiktok ? "variationListStr" : "mainProductSkuSpecReqs", "解析尺码json失败92");
  if (!list) return Failure(list.error());
  auto rows = tiktok ? SimpleRows(*list, OptionPair, "externalSkcCode")
                     : SimpleRows(
                           *list, [](const json& e) { return Field(e, "specName"); }, "extCode");
  return Store(ctx, target, models::TemplateKind::Skc, rows, static_cast<int64_t>(list->size()));
}

ImportResult PullSku(const command::Context& ctx, const ImportTarget& target) {
  if (models::Is(target.shop_type, models::ShopType::Ozon)) return PullOzonSku(ctx, target);
  auto body = FetchQuote(ctx, target, models::SkuQuotePath(target.shop_type), "PullSku");
  if (!body) return Failure(body.error());
  const char* key =
      models::Is(target.shop_type, models::ShopType::ShopeeGlobal) ? "VariationListStr" : "variationListStr";
  auto list = ListOf(ProductOf(*body), key, "解析尺码json失败92");
  if (!list) return Failure(list.error());
  Built rows = std::vector<TemplateRow>{};
  using enum models::ShopType;
  // A shop type number that is not recognised is treated as TemuFull and so lands in the default
  // branch, which reads extCode.
  switch (models::ShopTypeOf(target.shop_type).value_or(TemuFull)) {
    case AliexpressChoice: rows = SmtSkuRows(*list); break;
    case TiktokSite: rows = SimpleRows(*list, OptionPair, "sellerSku"); break;
    case TiktokChoice: rows = SimpleRows(*list, OptionPair, "externalSkuCode"); break;
    // The one case here whose builder can return a failure; it stays in rows until Store turns it
    // into the result.
    case MercadoGlobal: rows = MercadoSkuRows(*list); break;
    case ShopeeGlobal: rows = SimpleRows(*list, OptionPair, "modelSku"); break;
    default: rows = SimpleRows(*list, OptionPair, "extCode"); break;
  }
  return Store(ctx, target, models::TemplateKind::Sku, rows, static_cast<int64_t>(list->size()));
}

ImportResult PullVariant(const command::Context& ctx, const ImportTarget& target) {
  // Only AliExpress Choice has variant attributes to import; other shop types have no address.
  if (!models::Is(target.shop_type, models::ShopType::AliexpressChoice)) return Failure("获取数据错误5");
  auto body = FetchQuote(ctx, target, "/api/choiceProduct/quoteEdit.json", "PullVariant");
  if (!body) return Failure(body.error());
  auto list = ListOf(ProductOf(*body), "variationListStr", "解析尺码json失败92");
  if (!list) return Failure(list.error());
  // The map also sorts, so rows are stored in key order and not in the order of the variants.
  std::map<std::string, std::string> by_key;  // a key met again keeps the later value
  for (const auto& entry : *list) {
    auto properties = Parse(Field(entry, "skuProperties"));
    // Undecodable properties fail the import here, whereas the SKU rows for the same shop type
    // merely end at that entry.
    if (!properties || !properties->is_array()) return Failure("解析尺码json失败93");
    // An empty list has no first element, and calling front() on it would be undefined behaviour.
    if (properties->empty()) continue;
    const json& first = properties->front();
    // Only the first property is used, so variants that share it collapse: Red/S, Red/M and Blue/S
    // with colour first give two rows, while the count returned below is 3, the number of
    // variants.
    by_key[Field(first, "sku_property_name") + "|" + Field(first, "sku_property_value")] =
        Field(first, "property_value_definition_name");
  }
  std::vector<TemplateRow> rows;
  for (auto& [key, value] : by_key) rows.push_back({key, value});
  return Store(ctx, target, models::TemplateKind::Variant, rows, static_cast<int64_t>(list->size()));
}

// The description is itself JSON text, an array of floors, and the first content item of each
// floor becomes one picture.
ImportResult PullFiximage(const command::Context& ctx, const ImportTarget& target) {
  auto body = FetchQuote(ctx, target, models::TemuQuoteEditPath(target.shop_type), "PullFiximage");
  if (!body) return Failure(body.error());
  const std::string description = Field(ProductOf(*body), "description");
  if (description.empty()) return Failure("获取失败7,模板商品没有描述");
  std::string error;
  auto floors = Parse(description, &error);
  if (!floors || !floors->is_array()) return Failure("获取失败8,解析JSON失败" + error);
  std::vector<json> items;
  for (const auto& floor : *floors) {
    const json& content = FieldIgnoreCase(floor, "contentList");
    // Floors without content are skipped, which also keeps front() off an empty array; if nothing
    // is left, the import fails instead of storing an empty set.
    if (content.is_array() && !content.empty()) items.push_back(content.front());
  }
  if (items.empty()) return Failure("获取失败8,模板商品没有描述");
  const int64_t now = std::time(nullptr);
  std::vector<models::FixedImage> images;
  for (const auto& item : items) {
    models::FixedImage image;
    image.shop_id = target.shop_id;
    image.mblx = models::Mblx(models::TemplateKind::FixedImage);
    image.bz = target.template_name;
    // The picture's height goes into length, so length and width here are vertical and horizontal
    // size.
    image.length = JsonInt(FieldIgnoreCase(item, "height"));
    image.width = JsonInt(FieldIgnoreCase(item, "width"));
    image.image_url = Field(item, "imgUrl");
    image.update_time = now;
    images.push_back(std::move(image));
  }
  if (Status stored = store::AddFixedImages(ctx.db, images); !stored) return Failure(stored.error());
  return {1, "success", static_cast<int64_t>(items.size())};
}

}  // namespace quvix::tools
