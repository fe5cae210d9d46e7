// The draft box's templates: size and product templates downloaded from the ERP, quote templates
// read from a model product, their list, rename and delete, and the choice made for goods.
#include <spdlog/spdlog.h>

#include "main/app.h"
#include "main/method_args.h"
#include "models/marketplace.h"
#include "platform/text.h"
#include "store/draft_template_apply.h"
#include "store/template_store.h"
#include "tools/draft_templates_erp.h"
#include "tools/draft_vendor.h"
#include "tools/quote_pull.h"
#include "tools/shop_accounts.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

using models::DraftTemplateKind;

// The active shop with a cookie; otherwise the answer to give.
Result<tools::ShopInfoResult> ShopWithCookie(App& app) {
  // A status other than 1 means there is no usable shop, and its message is handed on as the
  // error.
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Fail(shop.message);
  // The size, product and quote handlers that start from this helper send the cookie on to the
  // ERP, so an empty one stops here. Handlers that work on the database alone call GetUsedShopInfo
  // directly and need no cookie.
  if (shop.cookie.empty()) return Fail("没有cookie信息");
  return shop;
}

// Templates from all categories are gathered in memory and stored by one call at the end, so a
// refusal before that call stores no size template.
json HandleDownloadMbSizeDraft(App& app, const MethodArgs&) {
  auto shop = ShopWithCookie(app);
  if (!shop) return Failed(shop.error());
  // Only size templates block a new download: product and quote templates stay in use.
  auto existing = store::CountDraftTemplates(app.ctx.db, shop->shop_id, DraftTemplateKind::Size);
  if (!existing) return Failed("数据库操作失败");
  if (*existing > 0) return Failed("请清空现有尺码数据再重新下载");
  tools::CategoryIds categories = tools::GetCateGoryIds(app.ctx, shop->shop_id, shop->cookie, shop->shop_type);
  // The text field has two uses: the error when ok is false, and the comma-separated category ids
  // when it is true. Check ok before splitting.
  if (!categories.ok) return Failed("获取分类列表出错" + categories.text);
  const std::vector<std::string> ids = platform::SplitTrimmed(categories.text, ',');
  if (ids.empty()) return Failed("分类列表长度为0");
  std::vector<tools::SizeTemplate> collected;
  // One request per category, in turn. A category that fails is logged and skipped, so with three
  // categories and one failure the templates of the other two are still stored and the answer is
  // success.
  for (const auto& id : ids) {
    tools::SizeTemplates one = tools::GetOneSizeMb(app.ctx, shop->cookie, shop->shop_id, id, shop->shop_type);
    if (!one.ok) {
      spdlog::warn("【HandleDownload_mb_size_draft】分类{}: {}", id, one.text);
      continue;
    }
    collected.insert(collected.end(), one.templates.begin(), one.templates.end());
  }
  // Reached when every category failed or none had a template. The page gets the same answer in
  // both cases; the warnings in the log tell them apart.
  if (collected.empty()) return Failed("尺码列表为空");
  Status stored = store::AddSizeTemplates(app.ctx.db, shop->shop_id, collected, app.ctx.clock.Now());
  if (!stored) {
    spdlog::error("【HandleDownload_mb_size_draft】{}", stored.error());
    return Failed("操作失败");
  }
  return Succeeded("操作成功");
}

// Has no count check, unlike the size download, so it can run while product templates exist.
// Dealing with rows already present is left to AddNewProductTemplates.
json HandleDownloadMbProductDraft(App& app, const MethodArgs&) {
  auto shop = ShopWithCookie(app);
  if (!shop) return Failed(shop.error());
  tools::ProductTemplates listed = tools::GetOneProductMb(app.ctx, shop->cookie, shop->shop_id, shop->shop_type);
  if (!listed.ok()) return Failed(listed.Message);
  Status stored = store::AddNewProductTemplates(app.ctx.db, shop->shop_id, listed.templates, app.ctx.clock.Now());
  if (!stored) {
    spdlog::error("【HandleDownload_mb_product_draft】{}", stored.error());
    return Failed("数据库插入出错-");
  }
  return Succeeded("操作成功");
}

json AddQuoteTemplateDraft(App& app, const MethodArgs& args) {
  auto shop = ShopWithCookie(app);
  if (!shop) return Failed(shop.error());
  const std::string method = ArgTrimmed(args, "method_name");
  // The check stands before the arguments are built, so a refused name never reaches a pull.
  if (!tools::IsSafeMethodName(method)) return Failed("方法名只能包含字母、数字、下划线和减号");
  // The fields are filled by position and many are strings, so two swapped entries would still
  // compile. Keep this order in step with DraftQuoteArgs. Only quote_id and method_name are
  // trimmed; the other page values go on as ArgText returns them.
  tools::DraftQuoteArgs pull{ArgTrimmed(args, "quote_id"),
                             shop->shop_id,
                             shop->cookie,
                             shop->shop_type,
                             ArgText(args, "mb_name"),
                             method,
                             ArgText(args, "sizestr"),
                             ArgText(args, "goods_price"),
                             ArgText(args, "size_mapping")};
  using enum models::ShopType;
  // The shop type picks the pull, tested from the top: AliexpressChoice, then TemuLocal, and any
  // other type falls to Pullquote_temu. A new shop type takes that last path unless it gets its
  // own branch. The handler stores nothing itself; success rests on the pull's result.
  tools::ProductDraftResult result = models::Is(shop->shop_type, AliexpressChoice) ? tools::Pullquote_smt(app.ctx, pull)
                                     : models::Is(shop->shop_type, TemuLocal) ? tools::Pullquote_local(app.ctx, pull)
                                                                              : tools::Pullquote_temu(app.ctx, pull);
  if (!result.ok()) return Failed("读取引用数据失败" + result.Message);
  return Succeeded("插入成功");
}

// Both list handlers build their rows here, so a changed key reaches both answers.
json TemplateOut(const platform::Row& r) {
  return {{"id", r.Int("id")},
          {"shop_id", r.Int("shop_id")},
          {"mblx", r.Int("mblx")},
          {"template_name", r.Text("template_name")},
          {"mb_id", r.Int("mb_id")},
          {"quote_id", r.Text("quote_id")},
          {"value1", r.Text("value1")},
          {"create_time", r.Int("create_time")},
          {"update_time", r.Int("update_time")}};
}

// Sends templates of all kinds in one array and leaves it to mblx to tell them apart. A shop with
// no templates gets an empty array, not null.
json FetchListSizetemplateDraft(App& app, const MethodArgs&) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  auto rows = store::ShopDraftTemplates(app.ctx.db, shop.shop_id);
  if (!rows) return Failed("操作失败1");
  json data = json::array();
  for (const auto& row : *rows) data.push_back(TemplateOut(row));
  json answer = Succeeded("操作成功");
  answer["data"] = std::move(data);
  return answer;
}

// Reads the shop's rows once and sorts them by kind in memory. Two size rows and one quote row
// give size_data with two entries, product_data null and quote_data with one.
json FetchListSelectTemplate(App& app, const MethodArgs&) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  auto rows = store::ShopDraftTemplates(app.ctx.db, shop.shop_id);
  if (!rows) return Failed("操作失败1");
  json answer = Succeeded("操作成功");
  for (const auto& [key, kind] :
       {std::pair{"size_data", DraftTemplateKind::Size}, std::pair{"product_data", DraftTemplateKind::Product},
        std::pair{"quote_data", DraftTemplateKind::Quote}}) {
    json list = json::array();
    for (const auto& row : *rows)
      if (row.Int("mblx") == models::Mblx(kind)) list.push_back(TemplateOut(row));
    // A kind without rows is sent as null, so its key is present in every successful answer.
    answer[key] = list.empty() ? json(nullptr) : std::move(list);
  }
  return answer;
}

json SaveTemplateSizemb(App& app, const MethodArgs& args) {
  Status updated =
      store::RenameDraftTemplate(app.ctx.db, ArgInt(args, "id"), ArgText(args, "template_name"), app.ctx.clock.Now());
  if (!updated) return Failed("操作出错,更新失败" + updated.error());
  return Succeeded("操作成功");
}

// The id alone picks the row, so no active shop is needed. Zero is refused before the store is
// called.
json DeleteTemplateSizemb(App& app, const MethodArgs& args) {
  const int64_t id = ArgInt(args, "id");
  if (id == 0) return Failed("id 不能为0");
  if (!store::DeleteDraftTemplate(app.ctx.db, id)) return Failed("操作失败");
  return Succeeded("操作成功");
}

json DeleteListSizetemplate(App& app, const MethodArgs&) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  if (!store::DeleteShopDraftTemplates(app.ctx.db, shop.shop_id)) return Failed("操作失败");
  return Succeeded("操作成功");
}

json HandleSaveSelectsizemb(App& app, const MethodArgs& args) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  // Only the exact value 1 means the whole shop; any other value means the listed goods.
  const bool all = ArgInt(args, "is_applyall") == 1;
  const std::vector<int64_t> ids = ArgIdList(args, "ids");
  // An empty selection is refused, while for the whole shop the list is not looked at.
  if (!all && ids.empty()) return Failed("请选择要应用模板的商品");
  const models::DraftTemplateChoice choice{ArgInt(args, "sizemb_id"), ArgInt(args, "productmb_id"),
                                           ArgInt(args, "quotemb_id")};
  // No list stands for the whole shop: with is_applyall 1 the ids are dropped and nullopt is
  // passed, otherwise ids 7 and 9 are passed as they are. The choice above is filled by position
  // in the order size, product, quote.
  Status saved = store::ApplyDraftTemplateChoice(app.ctx.db, shop.shop_id, all ? std::nullopt : std::optional(ids),
                                                 choice, app.ctx.clock.Now());
  if (!saved) {
    spdlog::warn("【HandleSaveSelectsizemb】{}", saved.error());
    return Failed("操作失败");
  }
  return Succeeded("操作成功");
}

}  // namespace

// The strings are the names callers use, and some differ from the function names, so renaming a
// function must leave its string alone.
void RegisterDraftTemplateMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry,
             {
                 {"HandleDownload_mb_size_draft", HandleDownloadMbSizeDraft},
                 {"HandleDownload_mb_product_draft", HandleDownloadMbProductDraft},
                 {"AddQuoteTemplate_draft", AddQuoteTemplateDraft},
                 {"FetchList_sizetemplate_draft", FetchListSizetemplateDraft},
                 {"FetchList_select_template", FetchListSelectTemplate},
                 {"SaveTemplate_sizemb", SaveTemplateSizemb},
                 {"DeleteTemplate_sizemb", DeleteTemplateSizemb},
                 {"DeleteList_sizetemplate", DeleteListSizetemplate},
                 {"HandleSaveSelectsizemb", HandleSaveSelectsizemb},
             });
}

}  // namespace quvix::app
