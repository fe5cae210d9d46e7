// The built-in vendor service: recipes as pure functions of the request record, checked against
// the listing families' own record builders, the refusals the draft step's rule refuses, and
// the AI catalogue the title and image clients can call.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include "support/build_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "handlers/listing/families.h"
#include "handlers/listing/temu_listing.h"
#include "models/quote.h"
#include "models/quote_records.h"
#include "models/record_shape.h"
#include "tools/ai_channel.h"
#include "tools/ai_clients/text_client.h"
#include "tools/draft_vendor.h"
#include "tools/quote_pull.h"
#include "vendor/recipes.h"
#include "vendor/service.h"

namespace quvix::vendor {
namespace {

using json = nlohmann::json;
using handlers::listing::ListingInput;

// The path starts at the source directory, so the tests do not depend on the working directory. A
// file that cannot be opened gives an empty text, which json::parse then rejects in the tests that
// parse it.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(testing::SourceDir()) / "tests/fixtures/drafts" / name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The order matters: the Temu test expects these three, joined by "|" in this order, as the
// listing's main image.
const std::vector<std::string> kDraftPictures = {"https://img.erp/hat-1.jpg", "https://img.erp/hat-2.jpg",
                                                 "https://img.erp/hat-3.jpg"};

// The module's data is itself JSON in a string, so it has to be parsed a second time. Its text
// becomes the content of a description floor, and the module name becomes that floor's key.
const char* kModules =
    R"([{"id":1,"puid":0,"shopId":9001,"platform":"pddkj","templateId":631,"data":"{\"text\":\"包邮 七天无理由退换\"}","moduleType":"text","moduleName":"售后说明"}])";

// The request the draft step sends for a Temu goods with all three templates chosen.
json TemuRequest(const std::string& fixture, int64_t savetodraft) {
  // The templates travel as JSON text inside string fields, not as nested JSON, and source_txt
  // holds the whole draft the same way. The recipe has to parse each of them, and the refusal test
  // further down breaks them one at a time.
  return {{"shop_id", 9001},
          {"goods_id", 123456},
          {"goods_title", "改写后的渔夫帽"},
          {"source_txt", Fixture(fixture)},
          {"size_value2", R"(["S","均码"])"},
          {"product_value2", kModules},
          {"size_template_ids", "[77]"},
          {"size_charts", R"([{"chartId":77,"rows":[["S","56"]]}])"},
          {"customized_technology_req", "CT-9"},
          {"savetodraft", savetodraft},
          {"id", 55}};
}

// The family's own record of the draft as it is, with no template applied.
json FamilyRecord(int shop_type, const std::string& fixture, const std::string& title, int op) {
  // This is the expected side of the comparisons. It goes through the listing family's own builder
  // and not through a recipe, so a recipe that drifts from the family's format shows up as a
  // difference.
  ListingInput in;
  in.shop_type = shop_type;
  in.shop_id = "9001";
  in.op = op;
  // The draft is first turned into a quote row and then into a quote, so the family builder starts
  // from the same fixture that the recipe gets in source_txt.
  in.quote = models::QuoteFromRow(tools::QuoteRowFromEditData(shop_type, json::parse(Fixture(fixture))));
  in.photos.full = kDraftPictures;
  in.photos.stored = kDraftPictures;
  // One empty size for each picture keeps the three photo lists the same length.
  in.photos.sizes.assign(kDraftPictures.size(), "");
  // The rule reads the full photo list, so the photos must be filled in before this call.
  in.carousel = handlers::listing::ApplyCarouselRule("", in.photos.full);
  in.product.goods_title = title;
  // The model number reaches the local record as outGoodsSn, which the local shop's test checks.
  in.product.newxinghao = "HAT01";
  std::vector<std::string> progress;
  return handlers::listing::BuildTemuListing(in, progress).value();
}

// at throws on a missing key and parse throws on text that is not JSON, so a field that is absent
// or malformed ends the test instead of being compared as null.
json Inner(const json& record, const char* key) { return json::parse(record.at(key).get<std::string>()); }

// Same keys, same kinds of value, and the same values outside `touched`; the family's record as
// posted text, like the listing.
void ExpectSameRecordBut(const json& listing, const json& built, const std::set<std::string>& touched) {
  // The round trip evens out number types. A number set from a signed int in code is stored as a
  // signed integer, but the parser stores a non-negative one as unsigned, so the type check below
  // would fail on equal values.
  const json family = json::parse(built.dump());
  // Equal sizes, together with the contains check for every key of the family, prove that the two
  // records have the same keys. A failed ASSERT leaves this helper but not the test that called
  // it.
  ASSERT_EQ(listing.size(), family.size()) << listing.dump();
  for (const auto& [key, value] : family.items()) {
    ASSERT_TRUE(listing.contains(key)) << key;
    EXPECT_EQ(listing[key].type(), value.type()) << key;
    // A touched key is excused from having the same value, but its presence and its type have been
    // checked by now.
    if (!touched.count(key)) {
      EXPECT_EQ(listing[key], value) << key;
    }
  }
}

TEST(TemuRecipe, TheDraftWithItsTemplatesIsTheFamilysOwnRecord) {
  struct Case {
    const char* name;
    const char* fixture;
    Recipe recipe;
    int shop_type;  // what the family builds for the draft
    int64_t savetodraft;
    int op;
    std::string customized;  // where the family keeps the quote template's value
  };
  // The same recipe runs in all three cases, so the shop type has to come from the draft.
  // savetodraft 2 becomes op 2, and savetodraft 1 becomes op 3. The request carries CT-9 each
  // time, but the semi-managed record must not show it.
  const Case cases[] = {
      {"full-managed, publish", "temu_draft.json", ReworkTemuDraft, 1, 2, 2, "CT-9"},
      {"full-managed, keep in the draft box", "temu_draft.json", ReworkTemuDraft, 1, 1, 3, "CT-9"},
      {"semi-managed (the draft names a freight template)", "temu_semi_draft.json", ReworkTemuDraft, 2, 2, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = c.recipe(TemuRequest(c.fixture, c.savetodraft));
    ASSERT_TRUE(text) << text.error();
    const json listing = json::parse(*text);
    // The five listed fields are the ones the templates change. They are checked one by one below,
    // and the rest must equal the family's record.
    ExpectSameRecordBut(
        listing, FamilyRecord(c.shop_type, c.fixture, "改写后的渔夫帽", c.op),
        {"variationListStr", "description", "sizeTemplateIds", "sizeCharts", "customizedTechnologyReq"});
    // op and the main image were already compared with the family's record. Fixed values here
    // catch a mistake that both sides would share.
    EXPECT_EQ(listing["op"], c.op);
    EXPECT_EQ(listing["mainImage"], "https://img.erp/hat-1.jpg|https://img.erp/hat-2.jpg|https://img.erp/hat-3.jpg");
    EXPECT_EQ(listing["sizeTemplateIds"], "[77]");
    EXPECT_EQ(listing["sizeCharts"], R"([{"chartId":77,"rows":[["S","56"]]}])");
    EXPECT_EQ(listing["customizedTechnologyReq"], c.customized);

    // Every colour in every size of the template, in the template's order; a size the draft
    // had keeps its ERP ids, a new one copies the colour's first variant without them.
    const json variants = Inner(listing, "variationListStr");
    // Two colours and two sizes give four variants, with the colour as the outer loop and the size
    // as the inner one. Comparing the whole list also catches an extra or a missing row.
    std::vector<std::pair<std::string, std::string>> options;
    for (const auto& v : variants) options.emplace_back(v["option1"], v["option2"]);
    EXPECT_EQ(options, (std::vector<std::pair<std::string, std::string>>{
                           {"米白", "S"}, {"米白", "均码"}, {"卡其", "S"}, {"卡其", "均码"}}));
    // The draft already had 米白 in 均码, so that row keeps its id 5001. 米白 in S is new: its id is
    // reset to 0 and its code is cleared, but price and thumbnail are copied from the same colour.
    EXPECT_EQ(variants[1]["productSkuId"], 5001);
    EXPECT_EQ(variants[0]["productSkuId"], 0);
    EXPECT_EQ(variants[0]["extCode"], "");
    EXPECT_EQ(variants[0]["supplierPrice"], 1990);
    EXPECT_EQ(variants[0]["thumbUrl"], "https://img.erp/米白.jpg");
    // The specs are JSON text inside the variant, which is itself inside JSON text. A copied row
    // brings along the size of the variant it came from, so its second spec has to be renamed to S
    // while the colour spec stays.
    const json specs = json::parse(variants[0]["productSkuSpecReqs"].get<std::string>());
    EXPECT_EQ(specs[1]["specName"], "S");
    EXPECT_EQ(specs[0]["specName"], "米白");

    // The draft's own floor first, then one floor per module of the product template.
    const json floors = Inner(listing, "description");
    // The product template adds to the draft's description and does not replace it. Its one module
    // gets priority 2, following on from the draft's floor.
    ASSERT_EQ(floors.size(), 2u);
    EXPECT_EQ(floors[0]["key"], "own");
    EXPECT_EQ(floors[1]["key"], "售后说明");
    EXPECT_EQ(floors[1]["type"], "text");
    EXPECT_EQ(floors[1]["priority"], 2);
    EXPECT_EQ(floors[1]["contentList"][0]["text"], "包邮 七天无理由退换");
  }
}

TEST(TemuRecipe, ALocalShopsDraftIsTheFamilysLocalRecordOfTheDraft) {
  // The local shop's request carries no title and no template values.
  const json request = {{"shop_id", 9001},
                        {"goods_id", 123456},
                        {"goods_title", ""},
                        {"source_txt", Fixture("local_temu_draft.json")},
                        {"size_value2", ""},
                        {"product_value2", ""},
                        {"size_template_ids", ""},
                        {"size_charts", ""},
                        {"customized_technology_req", ""},
                        {"savetodraft", 3},
                        {"id", 55}};
  // The request has no title, so the title expected below is the one the draft itself carries.
  auto text = ReworkLocalTemuDraft(request);
  ASSERT_TRUE(text) << text.error();
  const json listing = json::parse(*text);
  // No field is excused here, because no template applies. The json comparison treats signed and
  // unsigned numbers of equal value as equal, so the family's record needs no round trip through
  // text.
  EXPECT_EQ(listing, FamilyRecord(3, "local_temu_draft.json", "夏季宽檐渔夫帽 男女同款", 3));
  EXPECT_EQ(listing["outGoodsSn"], "HAT01");
  EXPECT_EQ(listing["fulfillmentType"], "1");
}

json ChoiceRequest() {
  // These are the category's attributes. The SKU properties of the draft must be found among them,
  // which is why the test expects the ids 14 for Color and 5 for Size on each SKU, and why leaving
  // Size out makes the recipe refuse.
  const json attributes = json::array({{{"attributeId", "14"},
                                        {"attributeName", "Color"},
                                        {"transName", "颜色"},
                                        {"values", "[]"},
                                        {"categoryId", "200001"},
                                        {"optionsNum", 0},
                                        {"id", 1}},
                                       {{"attributeId", "5"},
                                        {"attributeName", "Size"},
                                        {"transName", "尺码"},
                                        {"values", "[]"},
                                        {"categoryId", "200001"},
                                        {"optionsNum", 0},
                                        {"id", 2}}});
  // Two prices are sent on purpose to different ends: goods_price 15.8 in comcontent and skuPrice
  // 12.5 in value2. The SKUs must end up with 15.8, while their package weight 0.25 comes from
  // value2.
  return {
      {"shop_id", 9001},
      {"goods_id", 778899},
      {"goods_title", "Wide brim bucket hat"},
      {"source_txt", Fixture("choice_draft.json")},
      {"product_properties", R"([{"attr_name_id":2,"attr_value_id":201}])"},
      {"aeo_info_struct", R"([{"type":"CE"}])"},
      {"hs_code", "650500"},
      {"optionvalue", R"([{"name":"Color"},{"name":"Size"}])"},
      {"comcontent",
       R"({"brandId":"B7","currencyCode":"CNY","productUnit":"100000015","goods_price":"15.8","method_name":""})"},
      {"attribute", attributes.dump()},
      {"choice_stock_str", R"({"jit":20})"},
      {"savetodraft", 2},
      {"xinghao", 55},
      {"value2",
       R"({"idStr":"9001","packageHeight":"9","packageLength":"22","packageWeight":"0.25","packageWidth":"16","skuPrice":"12.5","skuStock":"100"})"}};
}

TEST(ChoiceRecipe, TheDraftWithItsQuoteTemplateIsTheChoiceFamilysRecord) {
  // This test goes through the service's request path and not straight to the recipe, so the
  // choice of recipe by path is covered too. The catalogue can be empty because this path does not
  // need it.
  const VendorAnswer answer =
      AnswerVendorRequest(Catalogue{}, "/index.php/api/demo/applymoban_remote_type4", ChoiceRequest().dump());
  ASSERT_EQ(answer.status, 200);
  // The reply is judged by the same function the draft step uses, so a body that step would not
  // take as a listing fails here, before it is parsed.
  ASSERT_EQ(tools::JudgeVendorReply(answer.status, answer.body).verdict, tools::VendorVerdict::Listing) << answer.body;
  const json listing = json::parse(answer.body);

  ListingInput in;
  in.shop_type = 4;
  in.shop_id = "9001";
  in.quote = models::QuoteFromRow(tools::QuoteRowFromEditData(4, json::parse(Fixture("choice_draft.json"))));
  // The family builder needs the draft twice: as a quote, and as the platform's record pulled from
  // the product node.
  in.platform =
      models::PullRecord(models::kMbcontentSmtqt, json::parse(Fixture("choice_draft.json"))["data"]["product"]);
  in.photos.full = {"https://img.erp/c-1.jpg", "https://img.erp/c-2.jpg"};
  in.carousel = handlers::listing::ApplyCarouselRule("", in.photos.full);
  in.product.goods_title = "Wide brim bucket hat";
  in.product.single_shunxu = "0#0";
  std::vector<std::string> progress;
  const json family = handlers::listing::BuildSmtListing(in, progress).value();
  // Six fields take their values from the request and so may differ from the draft's. Most of them
  // are pinned to the request's values below.
  ExpectSameRecordBut(
      listing, family,
      {"variationListStr", "productProperties", "optionValues", "hsCode", "aeopQualificationStruct", "brandId"});
  EXPECT_EQ(listing["hsCode"], "650500");
  EXPECT_EQ(listing["aeopQualificationStruct"], R"([{"type":"CE"}])");
  EXPECT_EQ(listing["brandId"], "B7");
  EXPECT_EQ(listing["productProperties"], R"([{"attr_name_id":2,"attr_value_id":201}])");
  EXPECT_EQ(listing["mainImage"], "https://img.erp/c-1.jpg|https://img.erp/c-2.jpg");
  const json skus = Inner(listing, "variationListStr");
  ASSERT_EQ(skus.size(), 2u);
  for (const auto& sku : skus) {
    // The price arrives as the text "15.8" and must leave as a number, while the package weight
    // stays text.
    EXPECT_EQ(sku["skuPrice"], 15.8);
    EXPECT_EQ(sku["packageWeight"], "0.25");
    EXPECT_EQ(sku["choiceJITStockStr"], R"({"jit":20})");
    const json properties = json::parse(sku["skuProperties"].get<std::string>());
    // The properties keep the order Color, then Size, with the attribute ids given as strings.
    EXPECT_EQ(properties[0]["sku_property_id"], "14");
    EXPECT_EQ(properties[1]["sku_property_id"], "5");
  }
  EXPECT_EQ(skus[0]["imageList"], json::array({"https://img.erp/White.jpg"}));  // each SKU keeps its own picture
}

TEST(VendorService, AnUnfitRequestIsRefusedWithItsReasonNeverHalfAListing) {
  const std::string temu = "/index.php/api/demo/applymoban_remote";
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    const char* reason;
  };
  // Both helpers start from a request that the tests above accept and change one field, so the
  // refusal can be put down to that field alone.
  auto temu_with = [](const char* key, json value) {
    json request = TemuRequest("temu_draft.json", 2);
    request[key] = std::move(value);
    return request.dump();
  };
  auto choice_with = [](const char* key, json value) {
    json request = ChoiceRequest();
    request[key] = std::move(value);
    return request.dump();
  };
  // Both picture fields are cleared. The draft stays valid JSON with a product in it, so it gets
  // past the earlier checks and is refused for its pictures.
  json no_pictures = json::parse(Fixture("temu_draft.json"));
  no_pictures["data"]["product"]["mainImage"] = "";
  no_pictures["data"]["product"]["materialImgUrl"] = "";
  json no_sizes = json::parse(Fixture("temu_draft.json"));
  // The variant has a colour but an empty second option, so there is no size that the sizes of the
  // template could be matched with.
  no_sizes["data"]["product"]["variationListStr"] = R"([{"id":1,"option1":"米白","option2":""}])";
  // Color alone leaves the Size property of the draft without an attribute in the category. The
  // refusal has to name it.
  const json colour_only = json::array({{{"attributeId", "14"}, {"attributeName", "Color"}}});
  // The last column is a part of the message the user gets. Where one item out of several is at
  // fault, the message names it, as with the module 售后 or the property Size.
  const Case cases[] = {
      {"unknown method", "/index.php/api/nosuch/applymoban_remote", TemuRequest("temu_draft.json", 2).dump(),
       "未知的模板方法"},
      {"unknown action", "/index.php/api/demo/applymoban_other", TemuRequest("temu_draft.json", 2).dump(),
       "未知的模板方法"},
      {"body not JSON", temu, "shop_id=1", "请求不是JSON对象"},
      {"draft not JSON", temu, temu_with("source_txt", "<html>登录</html>"), "草稿数据无法解析"},
      {"draft without product", temu, temu_with("source_txt", R"({"code":0,"data":{}})"), "草稿数据没有商品记录"},
      {"draft without pictures", temu, temu_with("source_txt", no_pictures.dump()), "草稿没有图片"},
      {"size template broken", temu, temu_with("size_value2", "[\"S\","), "尺码模板无法解析"},
      {"size template empty", temu, temu_with("size_value2", "[]"), "尺码模板没有尺码"},
      {"variants without sizes", temu, temu_with("source_txt", no_sizes.dump()), "尺码模板与草稿不符"},
      {"product module broken", temu, temu_with("product_value2", R"([{"moduleName":"售后","data":"{oops"}])"),
       "产品模板模块无法解析: 售后"},
      {"a SKU property outside the category", "/index.php/api/demo/applymoban_remote_type4",
       choice_with("attribute", colour_only.dump()), "草稿的SKU属性不在类目属性中: Size"},
      {"no category attributes", "/index.php/api/demo/applymoban_remote_type4", choice_with("attribute", "[]"),
       "类目没有 Color/Size 属性"},
      {"price not a number", "/index.php/api/choice/applymoban_remote",
       choice_with("comcontent", R"({"goods_price":"十五"})"), "报价模板的价格不是数字"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The request goes through the service, so an error in a recipe must come back as an answer
    // and not as an exception that ends the test.
    const VendorAnswer answer = AnswerVendorRequest(Catalogue{}, c.path, c.body);
    EXPECT_NE(answer.body.find("ThrowableError"), std::string::npos) << answer.body;
    // The draft step's own judge has to see a refusal and still find the reason in it. A body that
    // it took for a listing would fail here, whatever its text says.
    const tools::VendorReply reply = tools::JudgeVendorReply(answer.status, answer.body);
    EXPECT_EQ(reply.verdict, tools::VendorVerdict::Rejected);
    EXPECT_NE(reply.text.find(c.reason), std::string::npos) << reply.text;
  }
}

TEST(VendorService, EveryBuiltInRecipeHasItsPathAndUnknownPathsAreNotFound) {
  // The method names are kept in two places: the recipe table here and the path builder on the
  // draft step's side. A recipe whose name the path builder does not accept could not be requested
  // from there.
  for (const auto& entry : Recipes()) EXPECT_TRUE(tools::VendorPath(4, std::string(entry.method)).ok()) << entry.method;
  // With the same method argument, the shop type decides the path: type 1 gets the plain action
  // and type 4 the one ending in _type4.
  EXPECT_EQ(tools::VendorPath(1, "").value(), "/index.php/api/demo/applymoban_remote");
  EXPECT_EQ(tools::VendorPath(4, "").value(), "/index.php/api/demo/applymoban_remote_type4");
  EXPECT_NE(FindRecipe("local", "applymoban_remote"), nullptr);
  // A path outside the template methods gets status 404. An unknown method or action under
  // /index.php/api is instead refused with a message, as the test above shows.
  EXPECT_EQ(AnswerVendorRequest(Catalogue{}, "/index/index/other", "aa=1").status, 404);
}

TEST(AiCatalogue, TheBuiltInCatalogueOnlyNamesWhatTheClientsCanCall) {
  auto catalogue = LoadCatalogue("");
  ASSERT_TRUE(catalogue) << catalogue.error();
  std::map<int64_t, std::string> names;
  // The platforms are collected by number first, because the channels below refer to them by
  // number and not by name.
  for (const auto& p : catalogue->platforms) names[p["ptlx"].get<int64_t>()] = p["ptname"].get<std::string>();
  EXPECT_EQ(names[tools::kPlatformArk], "doubao");
  EXPECT_TRUE(names.count(tools::kPlatformOpenAiCompat));
  std::set<int64_t> kinds;
  for (const auto& c : catalogue->channels) {
    const int64_t lx = c["lx"], ptlx = c["ptlx"];
    kinds.insert(lx);
    // The kind's name is stored next to its number in each channel, so the two could drift apart
    // when the catalogue is edited.
    EXPECT_EQ(c["lxname"], KindName(lx));
    EXPECT_FALSE(c["modelname"].get<std::string>().empty());
    if (lx == 1) {
      // Titles from text pick their client by the platform's name.
      const std::string name = names.at(ptlx);
      // The name goes to a provider and back. A name that the client maps to some other provider
      // comes back changed and fails here. The look-up just before throws if the channel's
      // platform is not listed.
      EXPECT_EQ(tools::ai::ProviderName(tools::ai::ProviderByName(name)), name) << c.dump();
    } else {
      // Titles from photos and pictures from photos go to Ark or the OpenAI-compatible endpoint.
      EXPECT_TRUE(ptlx == tools::kPlatformArk || ptlx == tools::kPlatformOpenAiCompat) << c.dump();
    }
  }
  // All three kinds must have at least one channel, and no channel may have another kind.
  EXPECT_EQ(kinds, (std::set<int64_t>{1, 2, 3}));
  const VendorAnswer platforms = AnswerVendorRequest(*catalogue, "/index/index/queryptlist", "aa=1");
  EXPECT_EQ(json::parse(platforms.body).size(), catalogue->platforms.size());
  // The reply is parsed as ordered_json because the order of the keys is what is being checked,
  // and plain json would sort them. at throws if the channel list is empty.
  const auto channel =
      nlohmann::ordered_json::parse(AnswerVendorRequest(*catalogue, "/index/index/querybigmodellist", "aa=1").body)
          .at(0);
  std::vector<std::string> keys;
  for (const auto& item : channel.items()) keys.push_back(item.key());
  // The whole list is compared, so a key that is added, dropped or moved fails the test.
  EXPECT_EQ(keys, (std::vector<std::string>{"lx", "ptlx", "channel_id", "channel_name", "api_path", "modelname",
                                            "lxname", "remark", "status"}));
}

TEST(AiCatalogue, AnEditedCatalogueWithASlipIsRefusedWithWhere) {
  struct Case {
    const char* name;
    const char* text;
    const char* reason;
  };
  // Apart from the first text, which is cut off, each is valid JSON with one slip in it. Channel 5
  // appears twice with different model names and is still refused, so the number alone identifies
  // a channel. Kind 4 lies just past the kinds 1 to 3, and 1000000 is a number the catalogue may
  // not use.
  const Case cases[] = {
      {"not JSON", "{", "不是JSON对象"},
      {"no channel list", R"({"platforms":[]})", "缺少 platforms 或 channels"},
      {"platform without name", R"({"platforms":[{"ptlx":1}],"channels":[]})", "缺少 ptlx 或 ptname"},
      {"platform twice", R"({"platforms":[{"ptlx":1,"ptname":"a"},{"ptlx":1,"ptname":"b"}],"channels":[]})",
       "平台编号重复"},
      {"channel of an unlisted platform",
       R"({"platforms":[{"ptlx":1,"ptname":"a"}],"channels":[{"channel_id":5,"ptlx":2,"lx":1,"modelname":"m"}]})",
       "未列出的平台"},
      {"unknown kind",
       R"({"platforms":[{"ptlx":1,"ptname":"a"}],"channels":[{"channel_id":5,"ptlx":1,"lx":4,"modelname":"m"}]})",
       "通道类型"},
      {"a number kept for hand-made channels",
       R"({"platforms":[{"ptlx":1,"ptname":"a"}],"channels":[{"channel_id":1000000,"ptlx":1,"lx":1,"modelname":"m"}]})",
       "留给自定义模型"},
      {"channel twice",
       R"({"platforms":[{"ptlx":1,"ptname":"a"}],"channels":[{"channel_id":5,"ptlx":1,"lx":1,"modelname":"m"},{"channel_id":5,"ptlx":1,"lx":1,"modelname":"n"}]})",
       "通道编号重复"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseCatalogue(c.text);
    ASSERT_FALSE(parsed) << c.name;
    // Just a part of the message is compared, which leaves room for the message to say where the
    // slip is.
    EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << c.name << ": " << parsed.error();
  }
}

}  // namespace
}  // namespace quvix::vendor
