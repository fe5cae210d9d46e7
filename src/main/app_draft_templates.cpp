// The draft box's templates: size and product templates downloaded from the ERP, quote templates
// read from a model product, their list, rename and delete, and the choice made for goods.
#include <spdlog/spdlog.h>

#include "main/app.h"
#include "main/method_args.h"
#include "models/marketplace.h"
#include "platform/text.h"
#include "tools/draft_templates_erp.h"
#include "tools/draft_vendor.h"
#include "tools/quote_pull.h"
#include "tools/shop_accounts.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

constexpr int64_t kSizeKind = 1, kProductKind = 2, kQuoteKind = 4;

// The active shop with a cookie; otherwise the answer to give.
Result<tools::ShopInfoResult> ShopWithCookie(App& app) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Fail(shop.message);
  if (shop.cookie.empty()) return Fail("没有cookie信息");
  return shop;
}

json HandleDownloadMbSizeDraft(App& app, const MethodArgs&) {
  auto shop = ShopWithCookie(app);
  if (!shop) return Failed(shop.error());
  // Only size templates block a new download: product and quote templates stay in use.
  auto existing = app.ctx.db.Query("SELECT COUNT(*) AS n FROM fa_size_mb WHERE shop_id = ? AND mblx = ?", {shop->shop_id, kSizeKind});
  if (!existing || existing->empty()) return Failed("数据库操作失败");
  if (existing->front().Int("n") > 0) return Failed("请清空现有尺码数据再重新下载");
  tools::CategoryIds categories = tools::GetCateGoryIds(app.ctx, shop->shop_id, shop->cookie, shop->shop_type);
  if (!categories.ok) return Failed("获取分类列表出错" + categories.text);
  const std::vector<std::string> ids = platform::SplitTrimmed(categories.text, ',');
  if (ids.empty()) return Failed("分类列表长度为0");
  std::vector<tools::SizeTemplate> collected;
  for (const auto& id : ids) {
    tools::SizeTemplates one = tools::GetOneSizeMb(app.ctx, shop->cookie, shop->shop_id, id, shop->shop_type);
    if (!one.ok) {
      spdlog::warn("【HandleDownload_mb_size_draft】分类{}: {}", id, one.text);
      continue;
    }
    collected.insert(collected.end(), one.templates.begin(), one.templates.end());
  }
  if (collected.empty()) return Failed("尺码列表为空");
  const int64_t now = app.ctx.clock.Now();
  Status stored = app.ctx.db.Transaction([&](platform::DbSession& session) -> Status {
    for (const auto& t : collected) {
      int64_t mb_id = 0;
      try {
        mb_id = std::stoll(t.id);
      } catch (...) {
      }
      auto inserted = session.Insert("fa_size_mb", {{"shop_id", shop->shop_id}, {"mblx", kSizeKind}, {"mb_id", mb_id},
                                                    {"template_name", t.template_name}, {"option1", t.option1},
                                                    {"option2", t.option2}, {"value1", t.value1}, {"value2", t.value2},
                                                    {"create_time", now}});
      if (!inserted) return Fail(inserted.error());
    }
    return Status::Ok();
  });
  if (!stored) {
    spdlog::error("【HandleDownload_mb_size_draft】{}", stored.error());
    return Failed("操作失败");
  }
  return Succeeded("操作成功");
}

json HandleDownloadMbProductDraft(App& app, const MethodArgs&) {
  auto shop = ShopWithCookie(app);
  if (!shop) return Failed(shop.error());
  tools::ProductTemplates listed = tools::GetOneProductMb(app.ctx, shop->cookie, shop->shop_id, shop->shop_type);
  if (!listed.ok()) return Failed(listed.Message);
  const int64_t now = app.ctx.clock.Now();
  Status stored = app.ctx.db.Transaction([&](platform::DbSession& session) -> Status {
    for (const auto& t : listed.templates) {
      auto known = session.Query("SELECT id FROM fa_size_mb WHERE shop_id = ? AND mb_id = ? LIMIT 1", {shop->shop_id, t.id});
      if (!known) return Fail(known.error());
      if (!known->empty()) continue;
      auto inserted = session.Insert("fa_size_mb", {{"shop_id", shop->shop_id}, {"mblx", kProductKind}, {"mb_id", t.id},
                                                    {"template_name", t.name}, {"platform", t.platform},
                                                    {"value2", t.modules}, {"create_time", now}});
      if (!inserted) return Fail(inserted.error());
    }
    return Status::Ok();
  });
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
  if (!tools::IsSafeMethodName(method)) return Failed("方法名只能包含字母、数字、下划线和减号");
  tools::DraftQuoteArgs pull{ArgTrimmed(args, "quote_id"), shop->shop_id, shop->cookie, shop->shop_type,
                             ArgText(args, "mb_name"), method, ArgText(args, "sizestr"), ArgText(args, "goods_price"),
                             ArgText(args, "size_mapping")};
  using enum models::ShopType;
  tools::ProductDraftResult result = models::Is(shop->shop_type, AliexpressChoice) ? tools::Pullquote_smt(app.ctx, pull)
                                     : models::Is(shop->shop_type, TemuLocal)      ? tools::Pullquote_local(app.ctx, pull)
                                                                                   : tools::Pullquote_temu(app.ctx, pull);
  if (!result.ok()) return Failed("读取引用数据失败" + result.Message);
  return Succeeded("插入成功");
}

json TemplateOut(const platform::Row& r) {
  return {{"id", r.Int("id")},           {"shop_id", r.Int("shop_id")},         {"mblx", r.Int("mblx")},
          {"template_name", r.Text("template_name")}, {"mb_id", r.Int("mb_id")}, {"quote_id", r.Text("quote_id")},
          {"value1", r.Text("value1")},  {"create_time", r.Int("create_time")}, {"update_time", r.Int("update_time")}};
}

Result<platform::Rows> ShopTemplates(App& app, int64_t shop_id) {
  return app.ctx.db.Query(
      "SELECT id, shop_id, mblx, template_name, mb_id, quote_id, value1, create_time, update_time FROM fa_size_mb "
      "WHERE shop_id = ? ORDER BY id DESC",
      {shop_id});
}

json FetchListSizetemplateDraft(App& app, const MethodArgs&) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  auto rows = ShopTemplates(app, shop.shop_id);
  if (!rows) return Failed("操作失败1");
  json data = json::array();
  for (const auto& row : *rows) data.push_back(TemplateOut(row));
  json answer = Succeeded("操作成功");
  answer["data"] = std::move(data);
  return answer;
}

json FetchListSelectTemplate(App& app, const MethodArgs&) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  auto rows = ShopTemplates(app, shop.shop_id);
  if (!rows) return Failed("操作失败1");
  json answer = Succeeded("操作成功");
  for (const auto& [key, kind] : {std::pair{"size_data", kSizeKind}, std::pair{"product_data", kProductKind}, std::pair{"quote_data", kQuoteKind}}) {
    json list = json::array();
    for (const auto& row : *rows)
      if (row.Int("mblx") == kind) list.push_back(TemplateOut(row));
    answer[key] = list.empty() ? json(nullptr) : std::move(list);
  }
  return answer;
}

json SaveTemplateSizemb(App& app, const MethodArgs& args) {
  auto updated = app.ctx.db.Update("fa_size_mb", {{"template_name", ArgText(args, "template_name")},
                                                  {"update_time", int64_t{app.ctx.clock.Now()}}},
                                   "id = ?", {ArgInt(args, "id")});
  if (!updated) return Failed("操作出错,更新失败" + updated.error());
  return Succeeded("操作成功");
}

json DeleteTemplateSizemb(App& app, const MethodArgs& args) {
  const int64_t id = ArgInt(args, "id");
  if (id == 0) return Failed("id 不能为0");
  if (!app.ctx.db.Exec("DELETE FROM fa_size_mb WHERE id = ?", {id})) return Failed("操作失败");
  return Succeeded("操作成功");
}

json DeleteListSizetemplate(App& app, const MethodArgs&) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  if (!app.ctx.db.Exec("DELETE FROM fa_size_mb WHERE shop_id = ?", {shop.shop_id})) return Failed("操作失败");
  return Succeeded("操作成功");
}

json HandleSaveSelectsizemb(App& app, const MethodArgs& args) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  const bool all = ArgInt(args, "is_applyall") == 1;
  const std::vector<int64_t> ids = ArgIdList(args, "ids");
  if (!all && ids.empty()) return Failed("请选择要应用模板的商品");
  platform::Params params{ArgInt(args, "sizemb_id"), ArgInt(args, "productmb_id"), ArgInt(args, "quotemb_id"),
                          int64_t{app.ctx.clock.Now()}, shop.shop_id};
  std::string where = "shop_id = ?";
  if (!all) {
    std::string marks;
    for (int64_t id : ids) {
      marks += marks.empty() ? "?" : ",?";
      params.emplace_back(id);
    }
    where += " AND id IN (" + marks + ")";
  }
  Status saved = app.ctx.db.Transaction([&](platform::DbSession& session) -> Status {
    auto updated = session.Exec(
        "UPDATE fa_productbox SET sizemb_id = ?, productmb_id = ?, quotemb_id = ?, step_status = 1, update_time = ? WHERE " + where,
        params);
    if (!updated) return Fail(updated.error());
    return Status::Ok();
  });
  if (!saved) {
    spdlog::warn("【HandleSaveSelectsizemb】{}", saved.error());
    return Failed("操作失败");
  }
  return Succeeded("操作成功");
}

}  // namespace

void RegisterDraftTemplateMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry, {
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
