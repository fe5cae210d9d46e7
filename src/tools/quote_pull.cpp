// Pulls a quote reference (an ERP product used as the model of new listings) into the quote store.
#include "tools/quote_pull.h"

#include <ctime>
#include <functional>
#include <vector>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "models/marketplace.h"
#include "models/quote_records.h"
#include "platform/text.h"
#include "store/quote_store.h"
#include "store/template_store.h"
#include "tools/erp_client.h"
#include "tools/shop_accounts.h"

namespace quvix::tools {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

using models::FieldKind;
using RecordShape = models::RecordSpec;

// Record columns and draft records use the default pull; only RunPull and QuoteRowFromEditData
// pass a family's own mbcontent_pull.
ojson BuildRecord(const RecordShape& shape, const json& product, int pull = models::kAnyPull) {
  return models::PullRecord(shape, product, pull);
}

// Where a column's value comes from.
enum class Source { Text, Int, Zero, Record, Joined };
// One database column and how to fill it. Text and Int read keys.front(), so they need a key;
// Joined reads all its keys; Zero needs none; Record needs `record` set. Nothing checks this, so
// build columns with the helpers below where one fits.
struct Column {
  const char* column;
  Source source;
  std::vector<const char*> keys = {};  // one key, or the keys joined by "," (Joined)
  const RecordShape* record = nullptr;
};

Column Text(const char* column, const char* key) { return {column, Source::Text, {key}}; }
Column Int(const char* column, const char* key) { return {column, Source::Int, {key}}; }
// Keeps the address of the shape, not a copy, so the shape must live as long as the column table.
// The callers pass constants from models.
Column FromRecord(const char* column, const RecordShape& shape) { return {column, Source::Record, {}, &shape}; }

// What differs between platforms; the steps are the same for all.
struct QuoteFamily {
  // Label of the fetch's log lines, equal to the name of the family's public pull function.
  const char* tag;
  // A plain function pointer, so the lambdas in the tables may not capture anything. Only Temu's
  // path depends on the shop type.
  std::string (*endpoint)(int shop_type);
  // The product field whose text holds the variants as a JSON array. RunPull counts its elements
  // for the result.
  const char* variant_key;
  std::vector<Column> columns;
  const RecordShape& mbcontent;
  int mbcontent_pull;              // which keys of a shared record this pull fills
  bool temu = false;               // categoryList must be present; size-list message
  bool variants_required = false;  // "变种内容为空"
  bool ozon = false;               // HTML error page counts as missing; error texts appended
  // Matters only when the quote is already stored: the update then also sets create_time to the
  // present. AliExpress and Shopee use it.
  bool refresh_create_time = false;
};

std::string Fixed(const char* path) { return path; }

// Must stay above kTemu, which copies it: objects at namespace scope in one source file are
// initialised in the order they are written.
const std::vector<Column> kTemuColumns = {Text("variationliststr", "variationListStr"),
                                          {"product_id", Source::Zero},
                                          Text("category_id", "categoryId"),
                                          Text("product_title", "productName"),
                                          Text("fullcid", "fullCid"),
                                          Int("product_origin", "region2Id"),
                                          Text("packageimglist", "packageImages"),
                                          Text("attributesdata", "attributes"),
                                          Text("mainproductskuspec", "mainProductSkuSpecReqs"),
                                          Int("package_shape", "packageShape"),
                                          Int("package_type", "packageType"),
                                          Int("category_type", "categoryType"),
                                          Int("personalization_switch", "personalizationSwitch"),
                                          Text("productsemimanagedreq", "productSemiManagedReq"),
                                          Int("inventoryregion", "inventoryRegion"),
                                          Text("sizetemplateids", "sizeTemplateIds"),
                                          Text("size_charts", "sizeCharts"),
                                          Text("video_url", "videoUrl"),
                                          Text("description", "description"),
                                          Text("optionvalue", "optionValue"),
                                          Text("bz", "basePlate")};

// The closing `true` is the `temu` flag. The flags in these tables go by position, so a new member
// in the middle of QuoteFamily would shift them all.
const QuoteFamily kTemu{"Pullquote",
                        [](int t) { return models::TemuQuoteEditPath(t); },
                        "variationListStr",
                        kTemuColumns,
                        models::kMbcontent,
                        models::kTemuPull,
                        true};

// The main and two market images go, joined, into both packageimglist and mainproductskuspec, and
// size_charts holds the mobile description. The last flag is refresh_create_time; the three before
// it are off.
const QuoteFamily kSmt{"Pullquote_smt_quantuo",
                       [](int) { return Fixed("/api/choiceProduct/quoteEdit.json"); },
                       "variationListStr",
                       {Text("description", "detail"),
                        Text("size_charts", "mobileDetail"),
                        Text("fullcid", "fullCid"),
                        Text("category_id", "categoryId"),
                        Text("product_title", "subject"),
                        {"packageimglist", Source::Joined, {"mainImage", "marketImage1", "marketImage2"}},
                        {"mainproductskuspec", Source::Joined, {"mainImage", "marketImage1", "marketImage2"}},
                        Text("optionvalue", "optionValues"),
                        Text("variationliststr", "variationListStr"),
                        Text("attributesdata", "productProperties")},
                       models::kMbcontentSmtqt,
                       models::kAnyPull,
                       false,
                       false,
                       false,
                       true};

// Here product_title is filled from mainImage. No flag is set, so missing variants are not caught
// by the "变种内容为空" check but by the parse after it, under the size-list message.
const QuoteFamily kShein{
    "Pullquote_shen",
    [](int) { return Fixed("/api/sheinProduct/add.json"); },
    "variantListStr",
    {Text("description", "description"), Text("fullcid", "fullCid"), Text("category_id", "categoryId"),
     Text("product_title", "mainImage"), Text("size_charts", "sizeChart"),
     Text("mainproductskuspec", "siteDetailImageInfoList"), Text("optionvalue", "skcValueInfo"),
     Text("variationliststr", "variantListStr"), Text("attributesdata", "attribute")},
    models::kMbcontent,
    models::kSheinPull};

// optionvalue is a record built from the whole product, not a copy of one field. The last flag
// makes variants required.
const QuoteFamily kTiktok{"Pullquote_tiktok_partsite",
                          [](int) { return Fixed("/api/tiktokProduct/quoteEdit.json"); },
                          "variationListStr",
                          {Text("description", "description"), Text("fullcid", "fullCid"),
                           Text("category_id", "categoryId"), Text("size_charts", "sizeChart"),
                           Text("mainproductskuspec", "skuImgs"), FromRecord("optionvalue", models::kOptionvalueAll),
                           Text("variationliststr", "variationListStr"), Text("attributesdata", "productAttributes")},
                          models::kMbcontentTk,
                          models::kAnyPull,
                          false,
                          true};

// Built like kTiktok, but with its own option record and with mainproductskuspec taken from
// "pictures". It fills no size_charts column.
const QuoteFamily kTiktokChoice{
    "Pullquote_tiktok_quantuo",
    [](int) { return Fixed("/api/tiktokChoiceProduct/quoteEdit.json"); },
    "variationListStr",
    {Text("description", "description"), Text("fullcid", "fullCid"), Text("category_id", "categoryId"),
     Text("mainproductskuspec", "pictures"), FromRecord("optionvalue", models::kOptionvalueAllV9),
     Text("variationliststr", "variationListStr"), Text("attributesdata", "attributes")},
    models::kMbcontentTkqt,
    models::kAnyPull,
    false,
    true};

// Every column is a plain copy of one field; only mbcontent is a built record. Variants are
// required.
const QuoteFamily kMercado{"Pullquote_mkd_quanqiu",
                           [](int) { return Fixed("/api/mercadoGlobalProduct/quoteEdit.json"); },
                           "variationListStr",
                           {Text("description", "description"), Text("fullcid", "fullCid"),
                            Text("category_id", "categoryId"), Text("optionvalue", "optionValue"),
                            Text("variationliststr", "variationListStr"), Text("attributesdata", "attributes")},
                           models::kMbcontentMkdqq,
                           models::kAnyPull,
                           false,
                           true};

// Variants are required and an update renews create_time. `chima` and `bz` carry the variation
// images and the discount data.
const QuoteFamily kShopee{
    "Pullquote_xp_quantuo",
    [](int) { return Fixed("/api/shopeeGlobalProduct/quoteEdit.json"); },
    "VariationListStr",
    {Text("description", "description"), Text("fullcid", "fullCid"), Text("category_id", "categoryId"),
     FromRecord("optionvalue", models::kOptionV12Xpqq), Text("variationliststr", "VariationListStr"),
     Text("attributesdata", "attributes"), Text("chima", "variationImage"), Text("bz", "discountInfo"),
     Text("mainproductskuspec", "logisticsInfo")},
    models::kMbcontentXpqq,
    models::kAnyPull,
    false,
    true,
    false,
    true};

// The last two flags are variants_required and ozon. The second makes a home-page reply count as
// not found and adds the parser's text to the messages.
const QuoteFamily kOzon{
    "Pullquote_oz_quantuo",
    [](int) { return Fixed("/api/ozonProduct/add.json"); },
    "variantListStr",
    {Text("description", "description"), Text("fullcid", "fullCid"), Text("category_id", "categoryId"),
     Text("optionvalue", "variantInfo1"), Text("variationliststr", "variantListStr"),
     Text("attributesdata", "attribute"), Text("mainproductskuspec", "otherVariantAttribute"), Text("bz", "content")},
    models::kMbcontentOzdqt,
    models::kAnyPull,
    false,
    true,
    true};

// Gives the value in the type the database will receive: Int and Zero as whole numbers, the rest
// as text. RunPull stores it as it is, while QuoteRowFromEditData turns it into text.
platform::Param ColumnValue(const Column& c, const json& product) {
  switch (c.source) {
    case Source::Text: return JsonText(FieldIgnoreCase(product, c.keys.front()));
    case Source::Int: return JsonInt(FieldIgnoreCase(product, c.keys.front()));
    // The explicit int64_t picks the whole-number member of Param; a bare 0 could match several.
    case Source::Zero: return int64_t{0};
    case Source::Record: return BuildRecord(*c.record, product).dump();
    case Source::Joined: {
      std::string joined;
      // The comma goes before every part but the first, even when a part is empty: "a", "" and "c"
      // give "a,,c", so positions are kept.
      for (size_t i = 0; i < c.keys.size(); ++i)
        joined += (i ? "," : "") + JsonText(FieldIgnoreCase(product, c.keys[i]));
      return joined;
    }
  }
  // Reached only by a value outside the enum, since every case above returns.
  return std::string();
}

// The switch has no default. Temu, and any kind without a case of its own, ends at kTemu below, so
// a new platform needs a case here to avoid being read with Temu's columns.
const QuoteFamily& FamilyFor(int shop_type) {
  using enum models::ListingFamilyKind;
  switch (models::EndpointsOf(shop_type).family) {
    case AliexpressChoice: return kSmt;
    case Shein: return kShein;
    case TiktokSite: return kTiktok;
    case TiktokChoice: return kTiktokChoice;
    case Mercado: return kMercado;
    case Shopee: return kShopee;
    case Ozon: return kOzon;
    case Temu: break;
  }
  return kTemu;
}

// Whole numbers are printed plainly (0 gives "0") and reals the way JSON writes them. Any other
// kind of value gives "".
std::string ParamText(const platform::Param& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  if (const auto* real = std::get_if<double>(&value)) return json(*real).dump();
  return std::string();
}

// Null with the decoder's text on failure, or with a note when the value has the wrong shape.
json ParseJson(const std::string& text, std::string& error) {
  // `error` is written only when parsing throws. Text that parses to the wrong kind of value comes
  // back as it is, so callers test is_array() or is_object(), which also rejects the null of a
  // failed parse.
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    error = e.what();
    return nullptr;
  }
}

// Code -1 marks a failure and the variant count stays 0; success is code 1 with the real count.
QuotePullResult Failure(std::string message) { return {-1, std::move(message), 0}; }

// Fetches the product, checks it, builds all columns and only then writes, so any failure before
// the last step leaves the stored quote as it was. The order of the checks decides which message
// the seller sees when several things are wrong.
QuotePullResult RunPull(const QuoteFamily& family, const command::Context& ctx, const std::string& quote_id,
                        int64_t shop_id, const std::string& cookie, int shop_type) {
  EditData fetched = FetchQuoteEditData(ctx, cookie, family.endpoint(shop_type), quote_id, family.tag, family.ozon);
  if (fetched.failure == EditDataFailure::Transport) return Failure("获取数据错误5 " + fetched.detail);
  if (fetched.failure == EditDataFailure::NotFound) return Failure("请确认ck 以及商品应用ID 是否正确");
  // What is left after the two kinds above is a body that is not a JSON object. Only Ozon shows
  // the parser's text with it.
  if (fetched.failure) return Failure(family.ozon ? "获取失败6" + fetched.detail : "获取失败6");
  const json& parsed = fetched.body;
  std::string parse_error;
  // `data` and `product` refer to parts of the reply, so `fetched` must outlive them and must not
  // be changed below.
  const json& data = FieldIgnoreCase(parsed, "data");
  const json& product = FieldIgnoreCase(data, "product");

  // `found` has two layers: the outer one says whether the query worked, the inner one whether the
  // quote is stored. The inner one later chooses between update and insert.
  auto found = store::QuoteKnown(ctx.db, quote_id);
  if (!found) return Failure("数据库读取出错7");

  if (family.temu) {
    // The list is only tested for presence and not stored. Without it a Temu reply is refused
    // before any record is built.
    const json& categories = FieldIgnoreCase(data, "categoryList");
    if (categories.is_null() || categories.empty())
      return Failure("引用数据出错8,请检查cookie 或者店铺类型是否有误,新商品需要先发布成功一个");
  }

  std::string mbcontent;
  // dump() throws on text that is not valid UTF-8; the catch turns that into a message instead of
  // letting it leave the pull.
  try {
    mbcontent = BuildRecord(family.mbcontent, product, family.mbcontent_pull).dump();
  } catch (const json::exception&) {
    return Failure("创建json失败9");
  }

  const json& variants_value = FieldIgnoreCase(product, family.variant_key);
  // The variants are handled as text and parsed again below. The emptiness test comes first so
  // that families that require variants give the clearer message.
  const std::string variants_text = JsonText(variants_value);
  if (family.variants_required && variants_text.empty()) return Failure("变种内容为空");
  // Ozon, Shopee, Mercado and both TikTok families get the SKU wording; Temu, AliExpress and Shein
  // get the size wording.
  const std::string variants_failure =
      family.temu || !family.variants_required ? "解析尺码json失败92" : "解析sku json失败92";
  json variants = ParseJson(variants_text, parse_error);
  // Covers both a failed parse and JSON of another kind. An empty array passes and gives a count
  // of 0.
  if (!variants.is_array()) return Failure(family.ozon ? variants_failure + parse_error : variants_failure);
  // Counts only the outer elements: [{…},{…},{…}] gives 3, whatever the objects hold.
  const int64_t skunum = static_cast<int64_t>(variants.size());

  platform::Fields fields;
  // Every column of the family is written on each pull, so an update also overwrites values from
  // an earlier pull with the product's present ones.
  for (const auto& c : family.columns) fields.emplace_back(c.column, ColumnValue(c, product));
  fields.emplace_back("mbcontent", mbcontent);
  const int64_t now = std::time(nullptr);
  Status written;
  if (*found) {
    // Without the flag an update does not touch create_time. A new quote needs no field here,
    // because `now` is handed to AddQuote.
    if (family.refresh_create_time) fields.emplace_back("create_time", now);
    written = store::UpdateQuote(ctx.db, quote_id, shop_id, fields);
  } else {
    written = store::AddQuote(ctx.db, quote_id, shop_id, fields, now);
  }
  if (!written) return Failure(written.error());
  return {1, "success", skunum};
}

// Draft-box quote templates. The Temu pull prefixes its messages with the step, the others do not.
struct DraftMessages {
  const char* transport;
  const char* not_found;
  const char* decode;
  const char* count;
  const char* encode;
  const char* database;
};
const DraftMessages kTemuDraftMessages{"[错误0]获取数据错误0", "[错误1]获取数据错误1请确认ck 以及商品应用ID 是否正确",
                                       "[错误2]获取数据错误2", "[错误4]获取失败4",
                                       "[错误5]获取失败5",     "[错误6]error 数据库失败6"};
const DraftMessages kDraftMessages{"获取数据错误0", "获取数据错误1请确认ck 以及商品应用ID 是否正确",
                                   "获取失败3",     "获取失败4",
                                   "获取失败5",     "error 数据库失败6"};

// Both forms list the same keys in the same order and differ only in the pull setting. sizestr,
// size_mapping, goods_price and method_name are kNoPull in either form, because they come from the
// caller's arguments and not from the product.
RecordShape MbcontentDraftShape(bool from_product) {
  const int pull = from_product ? models::kAnyPull : models::kNoPull;
  return {{"categoryId", FieldKind::Int, nullptr, false, pull},
          {"brandId", FieldKind::Text, nullptr, false, pull},
          {"currencyCode", FieldKind::Text, nullptr, false, pull},
          {"fullCid", FieldKind::Text, nullptr, false, pull},
          {"locale", FieldKind::Text, nullptr, false, pull},
          {"manufactureId", FieldKind::Text, nullptr, false, pull},
          {"msrEuIdStr", FieldKind::Text, nullptr, false, pull},
          {"msrTrId", FieldKind::Text, nullptr, false, pull},
          {"sizeChartId", FieldKind::Text, nullptr, false, pull},
          {"productUnit", FieldKind::Text, nullptr, false, pull},
          {"puid", FieldKind::Int, nullptr, false, pull},
          {"productType", FieldKind::Int, nullptr, false, pull},
          {"sourceCategoryId", FieldKind::Text, nullptr, false, pull},
          {"sourceId", FieldKind::Text, nullptr, false, pull},
          {"sourcePlatform", FieldKind::Text, nullptr, false, pull},
          {"packageType", FieldKind::Bool, nullptr, false, pull},
          {"sizestr", FieldKind::Text, nullptr, false, models::kNoPull},
          {"size_mapping", FieldKind::Text, nullptr, false, models::kNoPull},
          {"optionValues", FieldKind::Text, nullptr, false, pull},
          {"goods_price", FieldKind::Text, nullptr, false, models::kNoPull},
          {"method_name", FieldKind::Text, nullptr, false, models::kNoPull}};
}
// For Pullquote_local, which stores the full set of keys but takes none from the product.
const RecordShape kMbcontentDraftEmpty = MbcontentDraftShape(false);
const RecordShape kMbcontentDraftSmt = MbcontentDraftShape(true);
// method_name is kNoPull here because Pullquote_temu sets it from its arguments.
const RecordShape kMbcontentTemuDraft = {{"sizeTemplateIds", FieldKind::Text},
                                         {"sizeCharts", FieldKind::Text},
                                         {"customizedTechnologyReq", FieldKind::Text},
                                         {"method_name", FieldKind::Text, nullptr, false, models::kNoPull}};
// The part of the first variant that Pullquote_smt stores as JSON in value2.
const RecordShape kFirstVariant = {{"idStr", FieldKind::Text},         {"packageHeight", FieldKind::Text},
                                   {"packageLength", FieldKind::Text}, {"packageWeight", FieldKind::Text},
                                   {"packageWidth", FieldKind::Text},  {"skuPrice", FieldKind::Text},
                                   {"skuStock", FieldKind::Text}};

// Builds the comcontent (and, for AliExpress, extra columns) from the decoded body.
using DraftBuilder = std::function<Result<platform::Fields>(const json& data, const DraftQuoteArgs& args)>;

// The steps shared by the draft pulls: fetch, look for a stored template, let `build` make the
// content, then update or insert. `build` runs before the write, so its failure leaves the stored
// template as it was, and its error text goes to the caller unchanged.
ProductDraftResult RunDraftPull(const command::Context& ctx, const DraftQuoteArgs& args, const std::string& path,
                                const DraftMessages& m, bool rewrite_create_time, const DraftBuilder& build) {
  // Returns before any request is made. Pullquote_temu relies on this for shop types that are not
  // Temu.
  if (path.empty()) return {m.transport, ""};  // no endpoint for this shop type
  EditData fetched = FetchQuoteEditData(ctx, args.cookie, path, args.quote_id, "Pullquote_draft");
  if (fetched.failure == EditDataFailure::Transport) return {m.transport + (" " + fetched.detail), ""};
  if (fetched.failure == EditDataFailure::NotFound) return {m.not_found, ""};
  if (fetched.failure) return {m.decode + fetched.detail, ""};
  const json& body = fetched.body;
  // Looked up by shop and quote id together, unlike QuoteKnown in RunPull, which takes the quote
  // id alone.
  auto existing = store::HasDraftQuoteTemplate(ctx.db, args.shop_id, args.quote_id);
  if (!existing) return {m.count + existing.error(), ""};
  auto built = build(FieldIgnoreCase(body, "data"), args);
  if (!built) return {built.error(), ""};

  // A quote id that is not a number has no numeric template id.
  const int64_t mb_id = platform::WholeNumberOr(args.quote_id);
  const int64_t now = std::time(nullptr);
  // Columns every draft template gets. The builder's columns are appended after them, so a builder
  // should not name one of these again.
  platform::Fields fields = {{"mblx", models::Mblx(models::DraftTemplateKind::Quote)},
                             {"mb_id", mb_id},
                             {"template_name", args.template_name},
                             {"update_time", now}};
  fields.insert(fields.end(), built->begin(), built->end());
  Status written;
  if (*existing) {
    // update_time is already among the fields for both paths; create_time joins an update only
    // when the caller asks, as Pullquote_smt does. A new template gets `now` through the insert
    // call.
    if (rewrite_create_time) fields.emplace_back("create_time", now);
    written = store::UpdateDraftQuoteTemplate(ctx.db, args.shop_id, args.quote_id, fields);
  } else {
    written = store::AddDraftQuoteTemplate(ctx.db, args.shop_id, args.quote_id, fields, now);
  }
  if (!written) {
    // The database's own text goes to the log only; the caller gets the fixed message.
    spdlog::error("[Pullquote_draft]---写入数据库失败---{}", written.error());
    return {m.database, ""};
  }
  return {"success", ""};
}

// dump() throws on text that is not valid UTF-8. The failure then reads as the step's message
// followed by the library's text.
Result<std::string> Encoded(const ojson& record, const char* failure) {
  try {
    return record.dump();
  } catch (const json::exception& e) {
    return Fail(failure + std::string(e.what()));
  }
}

}  // namespace

ProductDraftResult Pullquote_temu(const command::Context& ctx, const DraftQuoteArgs& args) {
  const bool temu =
      models::Is(args.shop_type, models::ShopType::TemuFull) || models::Is(args.shop_type, models::ShopType::TemuSemi);
  // Other shop types get an empty path, which RunDraftPull answers with its transport message.
  const std::string path = temu ? models::TemuQuoteEditPath(args.shop_type) : "";
  return RunDraftPull(ctx, args, path, kTemuDraftMessages, false,
                      [](const json& data, const DraftQuoteArgs& a) -> Result<platform::Fields> {
                        ojson record = BuildRecord(kMbcontentTemuDraft, FieldIgnoreCase(data, "product"));
                        // Set after the record is built, so the caller's method is what gets
                        // stored.
                        record["method_name"] = a.method_name;
                        auto text = Encoded(record, kTemuDraftMessages.encode);
                        if (!text) return Fail(text.error());
                        return platform::Fields{{"comcontent", *text}};
                      });
}

ProductDraftResult Pullquote_local(const command::Context& ctx, const DraftQuoteArgs& args) {
  // `false` keeps the stored create_time when the template exists already. The reply must still be
  // a JSON object, although the builder ignores its content.
  return RunDraftPull(ctx, args, "/api/localTemuProduct/edit.json", kDraftMessages, false,
                      [](const json&, const DraftQuoteArgs& a) -> Result<platform::Fields> {
                        // Only the method travels; the reply is read just to check that it decodes.
                        ojson record = BuildRecord(kMbcontentDraftEmpty, json::object());
                        record["method_name"] = a.method_name;
                        auto text = Encoded(record, kDraftMessages.encode);
                        if (!text) return Fail(text.error());
                        return platform::Fields{{"comcontent", *text}};
                      });
}

// The only draft pull that fills columns besides comcontent, and the only one that renews
// create_time on an update.
ProductDraftResult Pullquote_smt(const command::Context& ctx, const DraftQuoteArgs& args) {
  return RunDraftPull(ctx, args, "/api/choiceProduct/edit.json", kDraftMessages, true,
                      [](const json& data, const DraftQuoteArgs& a) -> Result<platform::Fields> {
                        const json& product = FieldIgnoreCase(data, "product");
                        // Trimmed once and used twice, so sizestr inside the record and the value1
                        // column always agree.
                        const std::string size = platform::Trim(a.size_str);
                        ojson record = BuildRecord(kMbcontentDraftSmt, product);
                        // These four assignments fill the keys that the shape marks as kNoPull.
                        record["sizestr"] = size;
                        record["size_mapping"] = a.size_mapping;
                        record["goods_price"] = a.goods_price;
                        record["method_name"] = a.method_name;
                        auto text = Encoded(record, kDraftMessages.encode);
                        if (!text) return Fail(text.error());
                        const json& variants = FieldIgnoreCase(product, "variationList");
                        // A copy, with an empty object standing in when the list is missing, empty
                        // or not an array. The pull then goes on and reads value2 and
                        // choice_stock_str from that empty object.
                        const json first = variants.is_array() && !variants.empty() ? variants.front() : json::object();
                        // The message is written out because DraftMessages has no entry for this
                        // second record.
                        auto value2 = Encoded(BuildRecord(kFirstVariant, first), "获取失败6");
                        if (!value2) return Fail(value2.error());
                        return platform::Fields{
                            {"comcontent", *text},
                            {"product_properties", JsonText(FieldIgnoreCase(product, "productProperties"))},
                            {"hs_code", JsonText(FieldIgnoreCase(product, "hsCode"))},
                            {"aeo_info_struct", JsonText(FieldIgnoreCase(product, "aeopQualificationStruct"))},
                            {"category_tree", JsonText(FieldIgnoreCase(data, "categoryTree"))},
                            {"product_title", JsonText(FieldIgnoreCase(product, "platformTitle"))},
                            {"choice_stock_str", JsonText(FieldIgnoreCase(first, "choiceJITStockStr"))},
                            {"value1", size},
                            {"value2", *value2}};
                      });
}

// The fetch behind both quote and draft pulls. It sorts the outcome into transport failure, not
// found, undecodable or a JSON object in `body`; callers must look at `failure` before they use
// `body`.
EditData FetchQuoteEditData(const command::Context& ctx, const std::string& cookie, const std::string& path,
                            const std::string& quote_id, const char* tag, bool home_page_is_missing) {
  EditData out;
  ErpClient erp(ctx.settings.endpoints, ctx.settings.http, cookie);
  // A path that already has a query is continued: "/a?x=1" becomes "/a?x=1&id=5", while "/a"
  // becomes "/a?id=5".
  const char* separator = path.find('?') == std::string::npos ? "?" : "&";
  auto response = erp.Get(path + separator + platform::FormEncode({{"id", quote_id}}));
  if (!response) {
    spdlog::warn("【{}】---获取数据错误---{}", tag, response.error());
    out.failure = EditDataFailure::Transport;
    out.detail = response.error();
    return out;
  }
  spdlog::info("【{}】---执行一次获取商品引用ID请求---quote_id={}----", tag, quote_id);
  const std::string& text = response->body;
  // Tested before parsing, since such a page would otherwise be reported as undecodable. RunPull
  // turns the home-page test on only for Ozon.
  if (IsNotFoundBody(text) || (home_page_is_missing && text.find("返回首页") != std::string::npos)) {
    out.failure = EditDataFailure::NotFound;
    return out;
  }
  // `detail` receives the parser's text. It stays empty when the body is valid JSON of another
  // kind, such as an array, which the next line still refuses.
  out.body = ParseJson(text, out.detail);
  if (!out.body.is_object()) out.failure = EditDataFailure::Undecodable;
  return out;
}

// Each use defines one public function bound to a family. The function called decides the columns
// and checks; `shop_type` only reaches the endpoint, where Temu alone reads it.
#define QUVIX_QUOTE_PULLER(name, family)                                                          \
  QuotePullResult name(const command::Context& ctx, const std::string& quote_id, int64_t shop_id, \
                       const std::string& cookie, int shop_type) {                                \
    return RunPull(family, ctx, quote_id, shop_id, cookie, shop_type);                            \
  }
QUVIX_QUOTE_PULLER(Pullquote, kTemu)
QUVIX_QUOTE_PULLER(Pullquote_smt_quantuo, kSmt)
QUVIX_QUOTE_PULLER(Pullquote_shen, kShein)
QUVIX_QUOTE_PULLER(Pullquote_tiktok_partsite, kTiktok)
QUVIX_QUOTE_PULLER(Pullquote_tiktok_quantuo, kTiktokChoice)
QUVIX_QUOTE_PULLER(Pullquote_mkd_quanqiu, kMercado)
QUVIX_QUOTE_PULLER(Pullquote_xp_quantuo, kShopee)
QUVIX_QUOTE_PULLER(Pullquote_oz_quantuo, kOzon)
#undef QUVIX_QUOTE_PULLER

QuotePullResult PullQuoteForShopType(const command::Context& ctx, const std::string& quote_id, int64_t shop_id,
                                     const std::string& cookie, int shop_type) {
  // Here the shop type chooses the family as well as the path, so the caller need not know which
  // pull function fits.
  return RunPull(FamilyFor(shop_type), ctx, quote_id, shop_id, cookie, shop_type);
}

// Builds the row from a body already at hand, with the same columns and mbcontent settings as
// RunPull but without a request or a database write. The category and variant checks are not made
// here, so a caller that needs them must run them itself.
platform::Row QuoteRowFromEditData(int shop_type, const json& body) {
  const QuoteFamily& family = FamilyFor(shop_type);
  const json& product = FieldIgnoreCase(FieldIgnoreCase(body, "data"), "product");
  platform::Row row;
  // The row takes text, so numbers are converted: product_id, a Zero column, becomes "0".
  for (const auto& c : family.columns) row.Set(c.column, ParamText(ColumnValue(c, product)));
  row.Set("mbcontent", BuildRecord(family.mbcontent, product, family.mbcontent_pull).dump());
  return row;
}

}  // namespace quvix::tools
