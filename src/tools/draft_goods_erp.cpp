// The ERP calls of the draft worker: a draft's full data, an AliExpress category's attributes, and
// where a reworked listing is uploaded.
#include "tools/draft_goods_erp.h"

#include "models/marketplace.h"
#include "tools/erp_client.h"

namespace quvix::tools {

Result<platform::HttpResponse> ReadDraftData(const command::Context& ctx, const std::string& cookie, int shop_type,
                                             const std::string& goods_id) {
  // A shop type without an edit path ends here with a failure, before a client is built, so no
  // request goes out.
  auto path = models::DraftEditPath(shop_type);
  if (!path) return Fail("店铺类型" + std::to_string(shop_type) + "没有读取地址");
  ErpClient erp(ctx.settings.endpoints, ctx.settings.http, cookie);
  // The id is form-encoded, so reserved characters in it stay inside this one parameter.
  return erp.Get(*path + "?" + platform::FormEncode({{"id", goods_id}}));
}

Result<platform::HttpResponse> ReadChoiceAttributes(const command::Context& ctx, const std::string& cookie,
                                                    int64_t category_id) {
  ErpClient erp(ctx.settings.endpoints, ctx.settings.http, cookie);
  return erp.PostForm("/api/choiceCategory/attributeList.json", {{"categoryId", std::to_string(category_id)}},
                      {{"Accept", "*/*"}});
}

// Keys are looked up ignoring case, but the attribute name itself must be exactly "Color" or
// "Size": "color" is dropped. Data that is not an array gives an empty array, not an error.
nlohmann::ordered_json ColorAndSizeAttributes(const nlohmann::json& data) {
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  if (!data.is_array()) return kept;
  for (const auto& a : data) {
    const std::string name = JsonText(FieldIgnoreCase(a, "attributeName"));
    if (name != "Color" && name != "Size") continue;
    // The ordered type keeps these keys in the order written here. Only `id` is read as a number;
    // `attributeId` and `categoryId` are kept as text, and `optionsNum` starts at 0 whatever the
    // reply holds.
    kept.push_back({{"attributeId", JsonText(FieldIgnoreCase(a, "attributeId"))},
                    {"attributeName", name},
                    {"transName", JsonText(FieldIgnoreCase(a, "transName"))},
                    {"values", JsonText(FieldIgnoreCase(a, "values"))},
                    {"categoryId", JsonText(FieldIgnoreCase(a, "categoryId"))},
                    {"optionsNum", 0},
                    {"id", JsonInt(FieldIgnoreCase(a, "id"))}});
  }
  return kept;
}

// Shares the endpoint table with ordinary listings, so a change to a marketplace's listing post
// moves its draft uploads too.
std::string DraftUploadPath(int shop_type) { return models::ListingPostPath(models::EndpointsOf(shop_type)); }

}  // namespace quvix::tools
