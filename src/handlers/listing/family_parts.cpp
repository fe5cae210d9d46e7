// Pieces the marketplace record builders share: photos picked by position elements, the seller code
// rule with a family's own template key, HTML descriptions and the category number.
#include "handlers/listing/family_parts.h"

#include <charconv>

#include "platform/text.h"
#include "tools/listing_text.h"
#include "tools/shop_accounts.h"

namespace quvix::handlers::listing {

// Turns the shared listing input into single record fields for the marketplace builders. Position
// texts pass through ParsePosition and PhotoAt, so a bad position yields no photo instead of an
// error. Seller codes come from the first template that matches, in list order, and the caller's
// predicate decides what a match is. No state is kept between calls.
std::string TextOf(const ojson& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> PhotoAtElement(const std::vector<std::string>& elements, size_t m,
                                          const std::vector<std::string>& full) {
  if (m >= elements.size()) return std::nullopt;
  return PhotoAt(full, ParsePosition(elements[m]));
}

std::vector<std::string> PhotosAtElements(const std::vector<std::string>& elements,
                                          const std::vector<std::string>& full) {
  std::vector<std::string> out;
  // Skipping closes the gap: "1#99#3" with five photos gives photos 1 and 3, so an index in the
  // result is not an index in the list.
  for (const auto& e : elements)
    if (auto url = PhotoAt(full, ParsePosition(e))) out.push_back(*url);
  return out;
}

CodeChoice ChooseSellerCode(const ListingInput& in, const std::function<bool(const Template&)>& matches,
                            CodeMaker make) {
  if (in.settings.use_huohao_sku != 1) return {};
  if (in.settings.use_huohao_sku_mb != 1) return {in.product.newxinghao};
  // The returned pointer refers to an element of in.sku_templates and is valid only as long as
  // that list is.
  for (const auto& t : in.sku_templates)
    if (matches(t)) return {make(t.replaced_content, in.product.newxinghao, in.product.newxinghaonick), &t};
  // Templates are on but none fits: the quote's code stays, not the model number.
  return {};
}

void SetSkcCode(const ListingInput& in, ojson& record, const char* key,
                const std::function<bool(const Template&)>& matches) {
  // Unlike ChooseSellerCode, this does not look at use_huohao_sku.
  if (in.settings.use_huohao_skc_mb != 1) {
    record[key] = in.product.newxinghao;
    return;
  }
  for (const auto& t : in.skc_templates)
    if (matches(t)) {
      record[key] = tools::GetNewSkuByMoban(t.replaced_content, in.product.newxinghao, in.product.newxinghaonick);
      return;
    }
}

std::string HtmlDescription(const ListingInput& in, std::string (*format)(const std::vector<std::string>&)) {
  if (in.settings.public_description == 0) return in.quote.description;
  return in.quote.description + format(in.photos.full);
}

int64_t CategoryNumber(std::string_view text) { return platform::WholeNumberOr(text); }

void SetNulls(nlohmann::json& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys) record[key] = nullptr;
}

// The Shopee and Ozon builders do not use this: Shopee's record has neither state key, and Ozon's
// leaves dxmOfflineState empty.
void SetOffline(nlohmann::json& record, const ListingInput& in) {
  record["op"] = in.op;
  record["shopId"] = in.shop_id;
  record["dxmState"] = "offline";
  record["dxmOfflineState"] = "waitPublish";
}

}  // namespace quvix::handlers::listing
