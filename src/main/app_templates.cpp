// The replacement-template tabs of the local-upload page and the fixed-image library.
#include <ctime>
#include <functional>

#include "main/app.h"
#include "main/method_args.h"
#include "models/template_kind.h"
#include "models/template_records.h"
#include "platform/text.h"
#include "service/queue_statistics.h"
#include "store/template_store.h"
#include "tools/shop_accounts.h"
#include "tools/template_import.h"

namespace quvix::app {

namespace {

using json = nlohmann::ordered_json;
using platform::MethodArgs;

// Describes one output field for RowsToJson. The name is used twice, to look up the column in the
// row and as the JSON key, so it has to match a column that the store's query returns; integer
// decides whether the value goes out as a number or as text.
struct RecordColumn {
  const char* name;
  bool integer;
};
// SkuMbInfo, SkuMbInfoV2 and FixImageMbInfo as the page reads them.
const std::vector<RecordColumn> kSkuMbInfo = {{"id", true},
                                              {"shop_id", true},
                                              {"template_name", false},
                                              {"template_content", false},
                                              {"replaced_content", false},
                                              {"status", true},
                                              {"mblx", true},
                                              {"num", true},
                                              {"imagelx", true},
                                              {"quote_id", false},
                                              {"create_time", true}};
// The shorter set for choice lists. It leaves out shop_id, replaced_content, quote_id and
// create_time, so a page that needs one of these must use the paged lists.
const std::vector<RecordColumn> kSkuMbInfoV2 = {{"id", true},     {"template_name", false}, {"template_content", false},
                                                {"status", true}, {"mblx", true},           {"num", true},
                                                {"imagelx", true}};
// Used by the list of the fixed-image library.
const std::vector<RecordColumn> kFixImageMbInfo = {{"id", true},         {"shop_id", true},    {"localpath", false},
                                                   {"image_url", false}, {"bz", false},        {"status", true},
                                                   {"valid", true},      {"mblx", true},       {"length", true},
                                                   {"width", true},      {"update_time", true}};

// The column list alone decides which fields go out and in which order, as ordered_json keeps
// insertion order. A column the query returns but the list does not name is dropped, and no rows
// give an empty array.
json RowsToJson(const platform::Rows& rows, const std::vector<RecordColumn>& columns) {
  json out = json::array();
  for (const auto& row : rows) {
    json item = json::object();
    for (const auto& c : columns) {
      if (c.integer) item[c.name] = row.Int(c.name);
      else item[c.name] = row.Text(c.name);
    }
    out.push_back(std::move(item));
  }
  return out;
}

// A page of rows as read, counted by `count` only when the page has rows.
json PagedList(const Page& page, const Result<platform::Rows>& rows, const std::function<Result<int64_t>()>& count,
               const std::vector<RecordColumn>& columns) {
  if (!rows) return Failed("操作失败1");
  // An empty page has its own answer and is not reported as a failed operation, unlike a query
  // that went wrong.
  if (rows->empty()) return EmptyPageAnswer();
  auto total = count();
  if (!total) return Failed("操作失败3");
  return PagedAnswer("操作成功", RowsToJson(*rows, columns), page, *total);
}

// What a tab's order_status1 filter selects: the enabled state (value - 1), or for picture
// orders the picture set the screen offers (1 carousel, 2 size pictures).
enum class ListFilter { Status, PictureSet };

// The active shop's templates of one kind, filtered by order_status1 (and quote_id for SKC).
json TemplateList(App& app, const MethodArgs& args, models::TemplateKind kind, bool ascending, bool by_quote,
                  ListFilter filter = ListFilter::Status) {
  // The active shop is resolved first because its id is part of the filter. Without one, the
  // reason from GetUsedShopInfo becomes the answer and no template is read.
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  models::TemplateFilter wanted;
  wanted.shop_id = shop.shop_id;
  wanted.mblx = models::Mblx(kind);
  // Zero or less adds no condition. With the Status filter, 1 selects status 0 and 2 selects
  // status 1, so that 0 stays free to mean no choice. With PictureSet the value is used as it is:
  // 2 selects imagelx 2.
  if (const int64_t chosen = ArgInt(args, "order_status1"); chosen > 0) {
    if (filter == ListFilter::PictureSet) wanted.imagelx = chosen;
    else wanted.status = chosen - 1;
  }
  // A quote id sent by a tab that does not filter by it is ignored, and an empty one means
  // templates of all quotes.
  if (const std::string quote_id = ArgText(args, "quote_id"); by_quote && !quote_id.empty()) wanted.quote_id = quote_id;
  const Page page = ArgPage(args);
  // The rows and the count use the same filter, so the total fits the pages. The lambda may
  // capture locals by reference because PagedList calls it before returning and does not keep it.
  return PagedList(
      page, store::TemplatePage(app.ctx.db, wanted, ascending, page.size, page.offset()),
      [&] { return store::CountTemplates(app.ctx.db, wanted); }, kSkuMbInfo);
}

using models::TemplateKind;
// The quote tab is the only one of the five read in ascending order.
json FetchListQuote(App& app, const MethodArgs& args) {
  return TemplateList(app, args, TemplateKind::Quote, true, false);
}
// Here order_status1 picks a picture set instead of the enabled state, so this tab cannot be
// filtered by status.
json FetchListLunbo(App& app, const MethodArgs& args) {
  return TemplateList(app, args, TemplateKind::PictureOrder, false, false, ListFilter::PictureSet);
}
json FetchListSku(App& app, const MethodArgs& args) { return TemplateList(app, args, TemplateKind::Sku, false, false); }
json FetchListVariant(App& app, const MethodArgs& args) {
  return TemplateList(app, args, TemplateKind::Variant, false, false);
}
// The only tab that takes quote_id into account.
json FetchListSkc(App& app, const MethodArgs& args) { return TemplateList(app, args, TemplateKind::Skc, false, true); }

// Active rows of the active shop for a choice list, newest first.
json SelectList(App& app, models::TemplateKind kind, std::optional<int> imagelx, bool refresh_counters) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  // This comes after the shop check because the counters belong to that shop's id. Nothing is read
  // back from the call, so the list below is answered in the same way with or without it.
  if (refresh_counters) service::PublishQueueStatistics(app.ctx, shop.shop_id);
  models::TemplateFilter active;
  active.shop_id = shop.shop_id;
  active.mblx = models::Mblx(kind);
  // Status 1 is the enabled state, the one a tab selects with order_status1 equal to 2. Disabled
  // templates therefore stay visible in the tabs but cannot be chosen.
  active.status = 1;
  // Without a value, the picture set is not restricted.
  if (imagelx) active.imagelx = *imagelx;
  // The choices are neither paged nor counted. A shop without active templates gets a success with
  // an empty array, so the page can clear its list.
  auto rows = store::TemplateChoices(app.ctx.db, active);
  if (!rows) return Failed("操作失败1");
  json answer = Succeeded("操作成功");
  answer["data"] = RowsToJson(*rows, kSkuMbInfoV2);
  return answer;
}

// The page asks for the quote list when the local-upload screen opens, so the counters are refreshed too.
json FetchListQuoteSelect(App& app, const MethodArgs&) {
  return SelectList(app, TemplateKind::Quote, std::nullopt, true);
}
// The 1 here and the 2 in the next function are the picture sets described at ListFilter: carousel
// and size pictures.
json FetchListLunboMainSelect(App& app, const MethodArgs&) {
  return SelectList(app, TemplateKind::PictureOrder, 1, false);
}
json FetchListLunboSizeSelect(App& app, const MethodArgs&) {
  return SelectList(app, TemplateKind::PictureOrder, 2, false);
}

// Entries of a picture-order list that are not blank.
int64_t CountOrderEntries(const std::string& content) {
  // Blank entries do not count: "3#1##2" gives 3, not 4.
  return static_cast<int64_t>(platform::SplitTrimmed(content, '#').size());
}

// Both add forms end up here. The kind comes from the form's mblx and not from the method that was
// called, so count_entries is the only difference between the two.
json AddTemplate(App& app, const MethodArgs& args, bool count_entries) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  const int64_t mblx = ArgInt(args, "mblx");
  const std::string content = ArgText(args, "template_content");
  models::NewTemplate added;
  added.shop_id = shop.shop_id;
  added.mblx = mblx;
  added.imagelx = ArgInt(args, "imagelx");
  added.template_name = ArgText(args, "template_name");
  added.template_content = content;
  added.replaced_content = ArgText(args, "replaced_content");
  // Both conditions are needed for a count. A picture order "3#1#2" added through AddMobanSku is
  // stored with num 3; the same content added through AddMobanSkc, or under another kind, is
  // stored with 0.
  added.num =
      count_entries && mblx == models::Mblx(models::TemplateKind::PictureOrder) ? CountOrderEntries(content) : 0;
  // Seconds since 1970, taken on this machine and not from the page.
  added.create_time = static_cast<int64_t>(std::time(nullptr));
  Status inserted = store::AddTemplate(app.ctx.db, added);
  if (!inserted) return Failed("添加失败" + inserted.error());
  return Succeeded("添加成功");
}

json AddMobanSkc(App& app, const MethodArgs& args) { return AddTemplate(app, args, false); }
json AddMobanSku(App& app, const MethodArgs& args) { return AddTemplate(app, args, true); }

// Registered under both the SKC and the SKU name, as the row id is enough to find the template
// whatever its kind. The new status is sent back as nowstatus.
json UpdateUsedStatus(App& app, const MethodArgs& args) {
  const int64_t status = ArgInt(args, "status");
  Status updated = store::SetTemplateStatus(app.ctx.db, ArgInt(args, "id"), status);
  if (!updated) return Failed("操作出错,更新失败" + updated.error());
  json answer = Succeeded("操作成功");
  answer["nowstatus"] = status;
  return answer;
}

json SaveLocalUpData(App& app, const MethodArgs& args) {
  const std::string name = ArgTrimmed(args, "template_name"), content = ArgTrimmed(args, "template_content"),
                    replaced = ArgTrimmed(args, "replaced_content");
  // Which fields enter the edit depends on the kind: a quote has only its name, a picture order
  // adds the content, and SKU, variant and SKC templates add the replacement as well. All three
  // texts are trimmed beforehand.
  models::TemplateEdit edit;
  edit.template_name = name;
  // The cast accepts any number, including values that name no kind, so the switch needs its
  // default branch.
  switch (static_cast<models::TemplateKind>(ArgInt(args, "mblx"))) {
    case models::TemplateKind::Quote: break;
    case models::TemplateKind::PictureOrder: edit.template_content = content; break;
    case models::TemplateKind::Sku:
    case models::TemplateKind::Variant:
    case models::TemplateKind::Skc:
      edit.template_content = content;
      edit.replaced_content = replaced;
      break;
    // A number outside the five kinds leaves here, before anything is written.
    default: return Succeeded("操作成功");
  }
  Status updated = store::EditTemplate(app.ctx.db, ArgInt(args, "id"), edit);
  if (!updated) return Failed("操作失败" + updated.error());
  return Succeeded("操作成功");
}

// The two delete methods differ only in the store function passed as remove, which must take the
// pool and a row id. An id of 0 is refused before that function runs.
json DeleteById(App& app, const MethodArgs& args, Status (*remove)(platform::DbPool&, int64_t)) {
  const int64_t id = ArgInt(args, "id");
  if (id == 0) return Failed("id 不能为0");
  if (Status deleted = remove(app.ctx.db, id); !deleted) return Failed("操作出错,更新失败" + deleted.error());
  return Succeeded("操作成功");
}

json DeleteMobanLocalup(App& app, const MethodArgs& args) { return DeleteById(app, args, store::DeleteTemplate); }
json DeleteMobanFiximage(App& app, const MethodArgs& args) { return DeleteById(app, args, store::DeleteFixedImage); }

// Deletes several templates at once. Unlike DeleteById it hands the shop's id to the store along
// with the list, so it needs an active shop and fails with that shop's message when there is none.
json DeleteSkuMobanHg(App& app, const MethodArgs& args) {
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  const std::vector<int64_t> ids = ArgIdList(args, "ids");
  if (!store::DeleteShopTemplates(app.ctx.db, shop.shop_id, ids)) return Failed("删除失败");
  return Succeeded("操作成功");
}

// The library is shared by all shops: the list and the Shein publisher read it without a shop filter.
json FetchListFiximage(App& app, const MethodArgs& args) {
  // No active shop is looked up, so the library can be listed even when none is set.
  const Page page = ArgPage(args);
  return PagedList(
      page, store::FixedImagePage(app.ctx.db, page.size, page.offset()),
      [&] { return store::CountFixedImages(app.ctx.db); }, kFixImageMbInfo);
}

// Both http and https addresses pass, since the second contains the first; an empty field does
// not.
bool IsWebAddress(const std::string& url) { return url.find("http") != std::string::npos; }

// A library picture as the add and save forms send it.
models::FixedImage FixedImageFrom(const MethodArgs& args) {
  // The id is left unset, because an added picture has none yet; SaveLocalUpDataFiximage fills it
  // in afterwards. The update time is taken here, so saving an existing picture renews it.
  models::FixedImage image;
  image.mblx = ArgInt(args, "mblx");
  image.localpath = ArgText(args, "localpath");
  image.bz = ArgText(args, "bz");
  image.length = ArgInt(args, "length");
  image.width = ArgInt(args, "width");
  image.image_url = ArgText(args, "image_url");
  image.update_time = static_cast<int64_t>(std::time(nullptr));
  return image;
}

json AddMobanFiximage(App& app, const MethodArgs& args) {
  const std::string url = ArgText(args, "image_url");
  // Refused before the record is built, so nothing is written for a link that does not pass.
  if (!IsWebAddress(url)) return Failed("图片链接不合规");
  Status inserted = store::AddFixedImage(app.ctx.db, FixedImageFrom(args));
  if (!inserted) return Failed("添加失败" + inserted.error());
  return Succeeded("添加成功");
}

json SaveLocalUpDataFiximage(App& app, const MethodArgs& args) {
  const int64_t length = ArgInt(args, "length"), width = ArgInt(args, "width");
  const std::string url = ArgText(args, "image_url");
  // Length is the height in the message. Equal sides pass: 800 by 800 is accepted, while length
  // 600 with width 800 is refused.
  if (length < width) return Failed("图片宽度必须小于图片高度");
  if (!IsWebAddress(url)) return Failed("图片链接不合规");
  models::FixedImage image = FixedImageFrom(args);
  // The store needs this id to know which row to change, as the shared form reader does not set
  // it.
  image.id = ArgInt(args, "id");
  Status updated = store::EditFixedImage(app.ctx.db, image);
  if (!updated) return Failed("添加失败" + updated.error());
  return Succeeded("添加成功");
}

// Steps shared by the four imports: the quote id check, the active shop, the puller, the answer.
json Import(App& app, const MethodArgs& args,
            tools::ImportResult (*pull)(const command::Context&, const tools::ImportTarget&), bool trim,
            const char* empty_message) {
  std::string quote_id = ArgText(args, "quote_id"), name = ArgText(args, "template_name");
  if (trim) quote_id = platform::Trim(quote_id);
  // A null empty_message makes the quote id optional; otherwise it is the text to answer with when
  // the id is empty. Trimming comes first so that an id of spaces alone counts as empty.
  if (empty_message && quote_id.empty()) return Failed(empty_message);
  tools::ShopInfoResult shop = tools::GetUsedShopInfo(app.ctx);
  if (shop.status != 1) return Failed(shop.message);
  // The target is filled by position, so these five values must keep the order of ImportTarget's
  // members. The puller receives the cookie and type of the active shop, so the import runs on
  // that shop's behalf.
  tools::ImportResult imported = pull(app.ctx, {quote_id, shop.shop_id, shop.cookie, shop.shop_type, name});
  // Code 1 is the only success. With any other code the count is not reported, only the puller's
  // message.
  if (imported.code != 1) return Failed("添加失败" + imported.message);
  return Succeeded("导入成功,数量" + std::to_string(imported.count));
}

json ImportSkc(App& app, const MethodArgs& args) { return Import(app, args, tools::PullSkc, true, "引用id必填"); }
// The one import that works without a quote id; an id that is given goes to the puller untrimmed.
json ImportSku(App& app, const MethodArgs& args) { return Import(app, args, tools::PullSku, false, nullptr); }
json ImportVariant(App& app, const MethodArgs& args) {
  return Import(app, args, tools::PullVariant, true, "引用id必填");
}
json ImportFiximage(App& app, const MethodArgs& args) {
  // Import trims only the quote id, so the template name is trimmed here, in a copy because the
  // arguments are const.
  MethodArgs trimmed = args;
  trimmed["template_name"] = ArgTrimmed(args, "template_name");
  return Import(app, trimmed, tools::PullFiximage, true, "引用id不能为空");
}

}  // namespace

// The strings are what callers use and must stay as they are, whatever the functions are called.
// Two of them share UpdateUsedStatus, while SKC and SKU adds need separate functions because they
// count entries differently.
void RegisterTemplateMethods(App& app, platform::MethodRegistry& registry) {
  AddMethods(app, registry,
             {{"FetchList_quotemoban_localup", FetchListQuote},
              {"FetchList_lunbomoban_localup", FetchListLunbo},
              {"FetchList_skumoban_localup", FetchListSku},
              {"FetchList_variantmoban_localup", FetchListVariant},
              {"FetchList_skcmoban_localup", FetchListSkc},
              {"FetchList_quotemoban_select_localup", FetchListQuoteSelect},
              {"FetchList_lunbomoban_main_select_localup", FetchListLunboMainSelect},
              {"FetchList_lunbomoban_size_select_localup", FetchListLunboSizeSelect},
              {"AddMoban_skc_localup", AddMobanSkc},
              {"AddMoban_sku_localup", AddMobanSku},
              {"UpdateUsedStatus_skc_localup", UpdateUsedStatus},
              {"UpdateUsedStatus_sku_localup", UpdateUsedStatus},
              {"SaveLocalUpData", SaveLocalUpData},
              {"DeleteMoban_localup", DeleteMobanLocalup},
              {"DeleteSkuMoban_hg", DeleteSkuMobanHg},
              {"FetchList_fiximagemoban_localup", FetchListFiximage},
              {"AddMoban_fiximage_localup", AddMobanFiximage},
              {"SaveLocalUpDataFiximage", SaveLocalUpDataFiximage},
              {"DeleteMoban_fiximage_localup", DeleteMobanFiximage},
              {"AddMoban_import_skc_localup", ImportSkc},
              {"AddMoban_import_sku_localup", ImportSku},
              {"AddMoban_import_variant_localup", ImportVariant},
              {"AddMoban_import_fiximage_localup", ImportFiximage}});
}

}  // namespace quvix::app
