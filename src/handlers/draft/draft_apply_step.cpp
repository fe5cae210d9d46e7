// Step 2 of the draft worker: the draft and its chosen templates go to the vendor service, whose
// reply is the reworked listing kept on the row for step 3.
#include <spdlog/spdlog.h>

#include "command/settings_store.h"
#include "handlers/draft/draft_steps.h"
#include "models/marketplace.h"
#include "store/template_store.h"
#include "tools/draft_vendor.h"

namespace quvix::handlers::draft {

namespace {

// Builds one vendor request from a draft row, its templates and the shop's settings, and stores
// the reply for publishing. ApplyTemplates loads the row at step 2 and the shop, BuildRequest
// gathers the rest, and the vendor's verdict decides what is written back. Once the row is loaded,
// a failure before the reply is stored marks it as failed to apply. The next step is queued only
// after the reply is on the row, because that step reads it from there.
constexpr const char* kTag = "[HandleApplyMoban]";

// Keeps a failed read apart from a template that does not exist: the first passes on the store's
// failure, the second becomes NotFound with the id.
Result<platform::Row> TemplateRow(const command::Context& ctx, int64_t id) {
  auto row = store::FindDraftTemplate(ctx.db, id);
  if (!row) return row.failure();
  if (!row->has_value()) return Fail(ErrorKind::NotFound, "模板不存在 id=" + std::to_string(id));
  return **row;
}

// value2 of the template the row names; empty when it names none.
Result<std::string> TemplateValue(const command::Context& ctx, int64_t id) {
  // Zero or a negative id means no template was chosen, which is not an error; a positive id that
  // finds no row is.
  if (id <= 0) return std::string();
  auto row = TemplateRow(ctx, id);
  if (!row) return Fail(row.error());
  return row->Text("value2");
}

// ordered_json keeps keys in the order they were inserted, so the body goes out in the order it
// was built.
struct Request {
  std::string path;
  nlohmann::ordered_json body;
};

Result<Request> BuildRequest(const command::Context& ctx, int shop_type, const platform::Row& row) {
  auto size = TemplateValue(ctx, row.Int("sizemb_id"));
  if (!size) return Fail(size.error());
  auto product = TemplateValue(ctx, row.Int("productmb_id"));
  if (!product) return Fail(product.error());
  auto settings = command::GetCommonIni(ctx, row.Text("shop_id"));
  if (!settings) return Fail("上架设置读取失败: " + settings.error());
  tools::DraftTemplates templates{*size, *product, nullptr, {}, settings->save_to_draft_yun};
  const models::Marketplace* market = models::FindMarketplace(shop_type);
  const bool known = market && market->has_draft_box;
  if (known) {
    // Read with TemplateRow, not TemplateValue, so an unset id counts as a failure here. That
    // failure stops only the two market types that require a quote; the others go on without one.
    auto quote = TemplateRow(ctx, row.Int("quotemb_id"));
    // Local Temu and Choice drafts are rebuilt from the quote; the Temu ones only borrow from it.
    const bool required =
        market->type == models::ShopType::TemuLocal || market->type == models::ShopType::AliexpressChoice;
    if (!quote && required) return Fail("报价模板: " + quote.error());
    if (quote) {
      templates.quote_row = *quote;
      // With exceptions turned off, bad JSON comes back as a discarded value. A quote that was
      // found has to hold an object, even for a market where the quote is optional.
      templates.quote_content = nlohmann::json::parse(quote->Text("comcontent"), nullptr, false);
      if (templates.quote_content.is_discarded() || !templates.quote_content.is_object())
        return Fail("【doApplymoban】--解析JSON数据错误---");
    }
  }
  const nlohmann::json& content = templates.quote_content;
  // Stays empty for a market without a draft box, a missing quote or a name that is not a string.
  // contains() has to come before the lookup, since operator[] on a const object must not be given
  // a missing key.
  const std::string method =
      known && content.is_object() && content.contains("method_name") && content["method_name"].is_string()
          ? content["method_name"].get<std::string>()
          : std::string();
  auto path = tools::VendorPath(shop_type, method);
  if (!path) return Fail(path.error());
  tools::DraftGoods goods{row.Int("shop_id"),     row.Text("goods_id"),  row.Text("goods_title"),
                          row.Text("source_txt"), row.Text("attribute"), row.Int("id")};
  return Request{*path, tools::DraftPostData(shop_type, goods, templates)};
}

// For failures without a vendor verdict; the seller's line goes out before the row is marked, so
// it appears even if that write fails.
void Failed(const command::Context& ctx, int64_t goods_bid, const std::string& why) {
  spdlog::error("{}模板应用失败 {}: {}", kTag, goods_bid, why);
  Progress(ctx, "[YUNUP]模板应用失败:" + std::to_string(goods_bid) + " " + why);
  MarkRow(ctx, goods_bid, {{"is_pullok", kApplyFailed}}, kTag);
}

}  // namespace

void ApplyTemplates(const command::Context& ctx, const models::PublicProductBoxPayload& task) {
  auto row = RowAtStep(ctx, task.goods_bid, 2, kTag);
  if (!row) return;
  auto shop = LoadDraftShop(ctx, task.shop_id, kTag);
  if (!shop) return Failed(ctx, task.goods_bid, "店铺读取失败");
  auto request = BuildRequest(ctx, shop->shop_type, *row);
  if (!request) return Failed(ctx, task.goods_bid, request.error());
  // Of the verdicts, no answer and rejection end the step below; otherwise the reply text is taken
  // as the reworked listing.
  tools::VendorReply reply = tools::CallVendor(ctx, request->path, request->body);
  if (reply.verdict == tools::VendorVerdict::NoAnswer)
    return Failed(ctx, task.goods_bid, "模板服务无回复: " + reply.text);
  if (reply.verdict == tools::VendorVerdict::Rejected) {
    spdlog::error("{}模板服务拒绝 {}: {}", kTag, task.goods_bid, reply.text);
    Progress(ctx, "[YUNUP]模板应用失败:");
    Progress(ctx, std::to_string(task.goods_bid));
    // The two lines above are what the screens have always shown; the reason follows for the seller.
    Progress(ctx, "[YUNUP]模板应用失败:" + std::to_string(task.goods_bid) + " " + reply.text);
    MarkRow(ctx, task.goods_bid, {{"is_pullok", kApplyFailed}}, kTag);
    return;
  }
  // The listing, the state and step number 3 go into one write, and the next step is queued only
  // if it succeeded: publishing looks for a row at step 3 and fails on an empty postdata.
  if (MarkRowChecked(ctx, task.goods_bid,
                     {{"postdata", reply.text}, {"is_pullok", kTemplatesApplied}, {"step_status", int64_t{3}}}, kTag))
    QueueNextStep(ctx, task, models::kStepPublicDraft);
}

}  // namespace quvix::handlers::draft
