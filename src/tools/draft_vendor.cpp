// The vendor service that reworks a draft with its templates: which remote method a goods goes to,
// the request records, and when its reply counts as a listing.
#include "tools/draft_vendor.h"

#include <algorithm>
#include <cctype>

#include "models/marketplace.h"
#include "platform/http_client.h"
#include "tools/erp_client.h"
#include "vendor/service.h"

namespace quvix::tools {

namespace {

// Turns a draft and its templates into a vendor request and the answer into a verdict. VendorPath
// supplies the path and DraftPostData the record; CallVendor takes both and sends them either to
// the built-in vendor or over HTTP. Both routes end in JudgeVendorReply, so the same rules decide
// what counts as a listing. Only a transport failure skips the judge.
std::string ContentText(const nlohmann::json& content, const char* key) {
  return JsonText(FieldIgnoreCase(content, key));
}

// Zero stands for an id that could not be read: empty text, text without leading digits, or a
// number too large for 64 bits. Leading digits are enough, so "123abc" gives 123.
int64_t GoodsIdNumber(const std::string& goods_id) {
  try {
    return std::stoll(goods_id);
  } catch (...) {
    return 0;
  }
}

// Most of this record is read straight from the quote row. The draft's row id travels as "xinghao"
// here, but as "id" in the record for the other shop types.
nlohmann::ordered_json ChoicePostData(const DraftGoods& goods, const DraftTemplates& t) {
  const platform::Row& q = t.quote_row;
  return {{"shop_id", goods.shop_id},
          {"goods_id", GoodsIdNumber(goods.goods_id)},
          {"goods_title", goods.goods_title},
          {"source_txt", goods.source_txt},
          {"product_properties", q.Text("product_properties")},
          {"aeo_info_struct", q.Text("aeo_info_struct")},
          {"hs_code", q.Text("hs_code")},
          {"optionvalue", q.Text("optionvalue")},
          {"comcontent", q.Text("comcontent")},
          {"attribute", goods.attribute},
          {"choice_stock_str", q.Text("choice_stock_str")},
          {"savetodraft", t.save_to_draft_yun == 1 ? 3 : 2},
          {"xinghao", goods.row_id},
          {"value2", q.Text("value2")}};
}

// The reason a refusal gives ("msg" of a JSON refusal), else the start of the page.
std::string RefusalReason(const std::string& body) {
  // Parsing with exceptions off turns a page that is not JSON into a discarded value, which fails
  // the object test and falls through to the first 200 bytes of the body.
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_object() && parsed.contains("msg") && parsed["msg"].is_string())
    return parsed["msg"].get<std::string>();
  return body.substr(0, 200);
}

}  // namespace

// An empty name passes, so callers have to test for that themselves. Taking each character as
// unsigned char matters because isalnum is undefined for negative values, which bytes of non-ASCII
// text can be.
bool IsSafeMethodName(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

Result<std::string> VendorPath(int shop_type, const std::string& method_name) {
  if (!IsSafeMethodName(method_name)) return Fail("方法名只能包含字母、数字、_和-: " + method_name);
  using enum models::ShopType;
  const models::Marketplace* market = models::FindMarketplace(shop_type);
  const bool local = models::Is(shop_type, TemuLocal);
  const bool choice = models::Is(shop_type, AliexpressChoice);
  // TemuLocal has no fallback path, while other shop types without a method name use a demo path
  // below.
  if (local && method_name.empty()) return Fail("aMethodName 为空");
  // A method named "abc" gives "/index.php/api/abc/applymoban_remote", but only for a known
  // marketplace with a draft box; otherwise the name is ignored.
  if (market && market->has_draft_box && !method_name.empty())
    return "/index.php/api/" + method_name + "/applymoban_remote";
  return std::string(choice ? "/index.php/api/demo/applymoban_remote_type4" : "/index.php/api/demo/applymoban_remote");
}

nlohmann::ordered_json DraftPostData(int shop_type, const DraftGoods& goods, const DraftTemplates& t) {
  using enum models::ShopType;
  if (models::Is(shop_type, AliexpressChoice)) return ChoicePostData(goods, t);
  const bool local = models::Is(shop_type, TemuLocal);
  const bool temu = models::Is(shop_type, TemuFull) || models::Is(shop_type, TemuSemi);
  // The quote's size fields travel only with a named method of a Temu shop.
  const bool quote_fields = temu && !ContentText(t.quote_content, "method_name").empty();
  // Without quote fields this yields empty text, so the three keys are still present in the
  // record.
  auto quote = [&](const char* key) { return quote_fields ? ContentText(t.quote_content, key) : std::string(); };
  // With save_to_draft_yun at 1, TemuLocal sends 3 and the others send 1; with any other value
  // both send 2.
  const int savetodraft = local ? (t.save_to_draft_yun == 1 ? 3 : 2) : (t.save_to_draft_yun == 1 ? 1 : 2);
  return {{"shop_id", goods.shop_id},
          {"goods_id", GoodsIdNumber(goods.goods_id)},
          {"goods_title", local ? std::string() : goods.goods_title},
          {"source_txt", goods.source_txt},
          {"size_value2", local ? std::string() : t.size_value2},
          {"product_value2", local ? std::string() : t.product_value2},
          {"size_template_ids", quote("sizeTemplateIds")},
          {"size_charts", quote("sizeCharts")},
          {"customized_technology_req", quote("customizedTechnologyReq")},
          {"savetodraft", savetodraft},
          {"id", goods.row_id}};
}

VendorReply JudgeVendorReply(long http_status, const std::string& body) {
  if (http_status < 200 || http_status > 299) return {VendorVerdict::Rejected, "HTTP " + std::to_string(http_status)};
  if (body.size() < 10) return {VendorVerdict::Rejected, "回复过短"};
  // Tested before the JSON check, so an error page that is not JSON still yields its own opening
  // text as the reason. The word refuses a reply wherever it appears, even inside valid JSON.
  if (body.find("ThrowableError") != std::string::npos) return {VendorVerdict::Rejected, RefusalReason(body)};
  if (nlohmann::json::parse(body, nullptr, false).is_discarded()) return {VendorVerdict::Rejected, "回复不是JSON"};
  return {VendorVerdict::Listing, body};
}

VendorReply CallVendor(const command::Context& ctx, const std::string& path, const nlohmann::ordered_json& request) {
  // The replace handler puts a substitute character where text is not valid UTF-8; the default
  // handler would throw and the draft would never be sent.
  const std::string body = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (ctx.settings.endpoints.vendor == vendor::kBuiltIn) {
    const vendor::VendorAnswer answer = vendor::AnswerBuiltIn(ctx.settings.endpoints.vendor_catalogue, path, body);
    return JudgeVendorReply(answer.status, answer.body);
  }
  platform::HttpRequest http;
  http.method = "POST";
  http.url = ctx.settings.endpoints.vendor + path;
  http.headers = {{"User-Agent", kBrowserAgent}, {"Content-Type", "application/json"}};
  http.body = body;
  http.connect_timeout_s = ctx.settings.http.connect_s;
  http.timeout_s = ctx.settings.http.total_s;
  auto response = platform::Perform(http);
  // NoAnswer is kept apart from Rejected, which is given only after a reply has been judged.
  if (!response) return {VendorVerdict::NoAnswer, response.error()};
  return JudgeVendorReply(response->status, response->body);
}

}  // namespace quvix::tools
