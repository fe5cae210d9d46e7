// Shared reads of the recipes' request records and draft records.
#include "vendor/recipe_parts.h"

#include "models/json_values.h"
#include "platform/text.h"

namespace quvix::vendor {

// Reads single fields out of request and draft JSON, and on top of those reads decodes a draft and
// finds its pictures. A draft that lacks what the recipes need comes back as a failure with its
// reason.
std::string RequestText(const nlohmann::json& request, const char* key) {
  return models::JsonText(models::FieldIgnoreCase(request, key));
}

int64_t RequestNumber(const nlohmann::json& request, const char* key) {
  return models::JsonInt(models::FieldIgnoreCase(request, key));
}

Result<DraftRecord> DecodeDraft(const std::string& source_txt) {
  nlohmann::json body = nlohmann::json::parse(source_txt, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return Fail("草稿数据无法解析");
  const nlohmann::json& product = models::FieldIgnoreCase(models::FieldIgnoreCase(body, "data"), "product");
  if (!product.is_object()) return Fail("草稿数据没有商品记录(data.product)");
  // The record holds its own copies, since product may refer into the local body.
  DraftRecord draft{body, product};
  return draft;
}

Result<std::vector<std::string>> DraftPictures(const nlohmann::json& product) {
  std::vector<std::string> pictures = platform::SplitTrimmed(RequestText(product, "mainImage"), '|');
  // The material image is read only when mainImage yields no entry.
  if (pictures.empty()) pictures = platform::SplitTrimmed(RequestText(product, "materialImgUrl"), '|');
  if (pictures.empty()) return Fail("草稿没有图片");
  return pictures;
}

// Only an exact 2 publishes; every other value falls back to the draft box.
int ListingOp(int64_t savetodraft) { return savetodraft == 2 ? 2 : 3; }

}  // namespace quvix::vendor
