// The ERP's size and product templates for the draft box: the categories a shop has used, the size
// templates of one category, and the first page of product templates.
#include "tools/draft_templates_erp.h"

#include "models/marketplace.h"
#include "tools/erp_client.h"

namespace quvix::tools {

namespace {

// Each lookup here follows the same path: an ErpClient is built with the shop's cookie, the
// request is sent, the envelope is decoded, a code above zero is treated as a refusal, and the
// wanted fields are copied out of data. The first step that fails returns at once with its own
// message and an empty result. No state is kept between calls. The Temu route table decides what
// the size and product lookups ask for, while the category lookup chooses between two fixed paths
// itself.
const ErpClient::Headers kFormHeaders = {{"Accept", "*/*"}};

// Works on a copy, so the shared form headers stay as they are for the next request. The ERP's
// origin goes in front of the page, which therefore starts with a slash.
ErpClient::Headers WithReferer(const ErpClient& erp, const std::string& page) {
  ErpClient::Headers headers = kFormHeaders;
  headers.emplace_back("referer", erp.origin() + page);
  return headers;
}

// The Temu marketplaces' template pages, under the names the ERP's template API uses.
struct TemuTemplateRoute {
  models::ShopType type;
  const char* platform;
  const char* size_path;
  const char* referer;
};
// GetOneSizeMb uses a row's path and referer, ProductPlatform only its platform name. A shop type
// without a row gets no size templates at all.
constexpr TemuTemplateRoute kTemuTemplateRoutes[] = {
    {models::ShopType::TemuFull, "pddkj", "/api/variationTemplate/com/pddkj/getByPlatform.json", "/web/temu/edit?id=1"},
    {models::ShopType::TemuSemi, "popTemu", "/api/variationTemplate/com/popTemu/getByPlatform.json",
     "/web/popTemu/edit?id=1"},
    {models::ShopType::TemuLocal, "localTemu", "/api/variationTemplate/com/localTemu/getByPlatform.json",
     "/web/localTemu/edit?id=1"},
};

// The pointer refers to the constant table, so it stays valid for the whole run; callers must
// handle null for a shop type that has no row.
const TemuTemplateRoute* TemplateRouteOf(int shop_type) {
  for (const auto& route : kTemuTemplateRoutes)
    if (models::Is(shop_type, route.type)) return &route;
  return nullptr;
}

// A shop type outside the table gives an empty platform, and the product lookup is still sent with
// it, whereas the size lookup stops before any request.
std::string ProductPlatform(int shop_type) {
  const TemuTemplateRoute* route = TemplateRouteOf(shop_type);
  return route ? route->platform : "";
}

}  // namespace

// Only TemuFull asks for the pddkj history; every other shop type goes to popTemu. Path, platform
// field and referer all switch on the same flag and must stay in step.
CategoryIds GetCateGoryIds(const command::Context& ctx, int64_t shop_id, const std::string& cookie, int shop_type) {
  const bool full = models::Is(shop_type, models::ShopType::TemuFull);
  ErpClient erp(ctx.settings.endpoints, ctx.settings.http, cookie);
  auto response = erp.PostForm(full ? "/api/pddkjCategory/historyList.json" : "/api/popTemuCategory/historyList.json",
                               {{"shopIdStr", std::to_string(shop_id)}, {"platform", full ? "pddkj" : "popTemu"}},
                               WithReferer(erp, full ? "/web/temu/edit?id=1" : "/web/popTemu/edit?id=1"));
  if (!response) return {false, response.error()};
  auto reply = DecodeEnvelope(response->body);
  if (!reply) return {false, "json解析失败" + reply.error()};
  if (reply->code > 0) return {false, "code 有误"};
  // The array test comes first because a JSON object could be looped over too, and its values
  // would be taken for categories. An empty history counts as a failure, so ok means at least one
  // id.
  if (!reply->data.is_array() || reply->data.empty()) return {false, "categoryList 列表为空"};
  std::string ids;
  for (const auto& category : reply->data) {
    // The comma is added only once there is text before it: categories 12 and 34 become "12,34".
    // Order and duplicates stay as the ERP sent them.
    if (!ids.empty()) ids += ",";
    ids += std::to_string(JsonInt(FieldIgnoreCase(category, "categoryId")));
  }
  return {true, ids};
}

SizeTemplates GetOneSizeMb(const command::Context& ctx, const std::string& cookie, int64_t shop_id,
                           const std::string& category_id, int shop_type) {
  (void)shop_id;
  // Looked up before the client is built, since the path, and with it the whole request, depends
  // on the route.
  const TemuTemplateRoute* route = TemplateRouteOf(shop_type);
  if (!route) return {false, "获取数据错误", {}};
  ErpClient erp(ctx.settings.endpoints, ctx.settings.http, cookie);
  auto response = erp.PostForm(route->size_path, {{"sizeCategory", category_id}}, WithReferer(erp, route->referer));
  if (!response) return {false, "获取数据错误", {}};
  auto reply = DecodeEnvelope(response->body);
  if (!reply) return {false, "解析JSON数据错误", {}};
  if (reply->code > 0) return {false, "获取数据错误4", {}};
  if (!reply->data.is_array() || reply->data.empty()) return {false, "数组长度为0", {}};
  SizeTemplates out{true, "success", {}};
  for (const auto& t : reply->data)
    out.templates.push_back({JsonText(FieldIgnoreCase(t, "id")), JsonText(FieldIgnoreCase(t, "templateName")),
                             JsonText(FieldIgnoreCase(t, "option1")), JsonText(FieldIgnoreCase(t, "option2")),
                             JsonText(FieldIgnoreCase(t, "value1")), JsonText(FieldIgnoreCase(t, "value2"))});
  return out;
}

// The ordered JSON type keeps the keys in the order written here, so the dumped text has the same
// layout for every module.
nlohmann::ordered_json ProductModule(const nlohmann::json& m) {
  return {{"id", JsonInt(FieldIgnoreCase(m, "id"))},
          {"puid", 0},
          {"shopId", JsonInt(FieldIgnoreCase(m, "shopId"))},
          {"platform", JsonText(FieldIgnoreCase(m, "platform"))},
          {"templateId", JsonInt(FieldIgnoreCase(m, "templateId"))},
          {"data", JsonText(FieldIgnoreCase(m, "data"))},
          {"moduleType", JsonText(FieldIgnoreCase(m, "moduleType"))},
          {"moduleName", JsonText(FieldIgnoreCase(m, "moduleName"))}};
}

ProductTemplates GetOneProductMb(const command::Context& ctx, const std::string& cookie, int64_t shop_id,
                                 int shop_type) {
  ErpClient erp(ctx.settings.endpoints, ctx.settings.http, cookie);
  // The lookup is a GET, so its fields travel encoded in the URL. Only page 1 with 50 entries is
  // requested, and no further page is fetched.
  const std::string query = "?" + platform::FormEncode({{"pageNo", "1"},
                                                        {"pageSize", "50"},
                                                        {"searchType", "1"},
                                                        {"searchValue", ""},
                                                        {"platform", ProductPlatform(shop_type)},
                                                        {"shopId", std::to_string(shop_id)}});
  auto response = erp.Get("/api/userTemplate/quotePageList.json" + query, kFormHeaders);
  if (!response) return {"获取数据错误1", {}};
  auto reply = DecodeEnvelope(response->body);
  if (!reply) return {"获取数据错误1-解析JSON数据错误", {}};
  if (reply->code > 0) return {"获取数据错误2", {}};
  const nlohmann::json& page = FieldIgnoreCase(reply->data, "page");
  // A totalSize that is absent reads as zero too, so a reply without a usable page ends here as an
  // empty product list.
  if (JsonInt(FieldIgnoreCase(page, "totalSize")) == 0) return {"产品列表为0", {}};
  ProductTemplates out{"success", {}};
  const nlohmann::json& list = FieldIgnoreCase(page, "list");
  // Success can therefore come with no templates: a non-zero totalSize without a list array ends
  // here, so callers must not count on a first element.
  if (!list.is_array()) return out;
  for (const auto& t : list) {
    // Each template keeps only its own modules.
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    const nlohmann::json& listed = FieldIgnoreCase(t, "moduleList");
    if (listed.is_array())
      for (const auto& m : listed) modules.push_back(ProductModule(m));
    // The modules are stored as one JSON text; a template whose moduleList is missing or not an
    // array stores "[]".
    out.templates.push_back({JsonInt(FieldIgnoreCase(t, "id")), JsonText(FieldIgnoreCase(t, "name")),
                             JsonText(FieldIgnoreCase(t, "platform")), modules.dump()});
  }
  return out;
}

}  // namespace quvix::tools
