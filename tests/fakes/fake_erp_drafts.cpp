// The ERP's draft box as the fake ERP serves it: the draft list of each shop type, each draft's
// full data, AliExpress category attributes, category history, size and product templates.
#include "fakes/fake_erp_drafts.h"

#include <algorithm>

namespace quvix::fakes {

namespace {

// Answers draft-related requests from tables that the setters fill. List pages through the drafts
// made by SetDrafts, while Read hands out one draft's full data, preferring a body set by the test
// over one built by DraftBody. The route handlers and the setters run on different threads, so
// each takes mutex_ for its whole body; neither Json nor DraftBody locks, which lets them be
// called with the mutex held. Incoming forms and read ids are logged for the test to inspect
// afterwards.
void Json(httplib::Response& res, const nlohmann::json& body) {
  res.set_content(body.dump(), "application/json;charset=UTF-8");
}

}  // namespace

// A Temu draft as the ERP's edit page answers it: two colours in one size, three pictures and one
// description floor, so the built-in recipes have a whole product record to rework.
std::string DraftDesk::DraftBody(const std::string& goods_id) {
  using ojson = nlohmann::ordered_json;
  // Builds one variant. n makes its ids and picture name distinct: for goods id 7 and n = 2,
  // productSkuId is 5002 and extCode is "7-2". colour_spec must match a specId in skcs below, or
  // the variant would point at a colour the product does not list.
  auto variant = [&](int n, const char* colour, int colour_spec) {
    const ojson specs = ojson::array(
        {{{"specId", colour_spec}, {"parentSpecName", "颜色"}, {"specName", colour}, {"parentSpecId", 1001}},
         {{"specId", 31}, {"parentSpecName", "尺码"}, {"specName", "均码"}, {"parentSpecId", 3001}}});
    return ojson{{"id", n},
                 {"productSkuId", 5000 + n},
                 {"supplierPrice", 1990},
                 {"extCode", goods_id + "-" + std::to_string(n)},
                 {"weight", 180},
                 {"codeType", 1},
                 {"thumbUrl", "https://img.example/" + goods_id + "-c" + std::to_string(n) + ".jpg"},
                 {"productSkuSpecReqs", specs.dump()},
                 {"stock", 100},
                 {"option1", colour},
                 {"option2", "均码"}};
  };
  // The product's colour list; specId 11 and 12 are the same numbers passed to variant() further
  // down.
  const ojson skcs =
      ojson::array({{{"parentSpecId", 1001}, {"parentSpecName", "颜色"}, {"specId", 11}, {"specName", "米白"}},
                    {{"parentSpecId", 1001}, {"parentSpecName", "颜色"}, {"specId", 12}, {"specName", "卡其"}}});
  const ojson floors =
      ojson::array({{{"floorId", 1},
                     {"lang", "zh"},
                     {"key", "own"},
                     {"type", "image"},
                     {"priority", 1},
                     {"contentList", ojson::array({{{"imgUrl", "https://img.example/" + goods_id + "-d.jpg"},
                                                    {"height", 1200},
                                                    {"width", 800},
                                                    {"text", ""}}})}}});
  const std::string pictures = "https://img.example/" + goods_id + "-1.jpg|https://img.example/" + goods_id +
                               "-2.jpg|https://img.example/" + goods_id + "-3.jpg";
  // Several fields are strings that themselves contain JSON, hence the dump() calls: a reader has
  // to parse the reply first and then parse mainProductSkuSpecReqs, description or
  // variationListStr again. Inside each variant, productSkuSpecReqs is wrapped once more.
  const ojson product = {{"id", goods_id},
                         {"productName", "草稿 " + goods_id},
                         {"categoryId", "29107"},
                         {"fullCid", "29009,29105,29107"},
                         {"mainImage", pictures},
                         {"attributes", "[{\"pid\":1,\"value\":\"棉\"}]"},
                         {"mainProductSkuSpecReqs", skcs.dump()},
                         {"sizeTemplateIds", "[]"},
                         {"sizeCharts", "[]"},
                         {"description", floors.dump()},
                         {"optionValue", "[]"},
                         {"region1", "中国"},
                         {"region2", "浙江"},
                         {"variationListStr", ojson::array({variant(1, "米白", 11), variant(2, "卡其", 12)}).dump()}};
  // Converting to plain json sorts the keys of the product object by name. The lists dumped to
  // text above keep their written order, since they are already strings by then.
  return nlohmann::json{{"code", 0}, {"msg", ""}, {"data", {{"product", product}}}}.dump();
}

void DraftDesk::Install(httplib::Server& server) {
  // The four shop types share one handler and one set of drafts, so a test sees the same list
  // whichever path it asks.
  for (const char* path : {"/api/pddkjProduct/pageList.json", "/api/localTemuProduct/pageList.json",
                           "/api/choiceProduct/pageList.json", "/api/popTemuProduct/pageList.json"})
    server.Post(path, [this](const httplib::Request& req, httplib::Response& res) { List(req, res); });
  server.Post("/api/choiceCategory/attributeList.json", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // The leading "0" keeps stoll from throwing on a missing or non-numeric value: an empty
    // categoryId reads as 0, while "29107" becomes "029107" and still reads as 29107 in base 10.
    auto it = attributes_.find(std::stoll("0" + req.get_param_value("categoryId")));
    res.set_content(it != attributes_.end() ? it->second : R"({"code":1,"msg":"no category"})",
                    "application/json;charset=UTF-8");
  });
  for (const char* path : {"/api/pddkjCategory/historyList.json", "/api/popTemuCategory/historyList.json"})
    server.Post(path, [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      nlohmann::json data = nlohmann::json::array();
      // Names are derived from the id, for example 5001 gives "c5001".
      for (int64_t id : categories_) data.push_back({{"categoryId", id}, {"nameEn", "c" + std::to_string(id)}});
      Json(res, {{"code", 0}, {"msg", ""}, {"data", data}});
    });
  for (const char* path :
       {"/api/variationTemplate/com/pddkj/getByPlatform.json", "/api/variationTemplate/com/popTemu/getByPlatform.json",
        "/api/variationTemplate/com/localTemu/getByPlatform.json"})
    server.Post(path, [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const int64_t category = std::stoll("0" + req.get_param_value("sizeCategory"));
      // Tested before the lookup, so the failing category answers code 1 even when templates were
      // set for it. The default of -1 matches no request, because the "0" prefix never lets a
      // negative number through.
      if (category == failing_category_) return Json(res, {{"code", 1}, {"msg", "系统繁忙"}});
      auto it = size_templates_.find(category);
      // A category without templates is a success with an empty list, unlike an unknown category
      // in attributeList, which answers code 1.
      Json(res,
           {{"code", 0}, {"msg", ""}, {"data", it != size_templates_.end() ? it->second : nlohmann::json::array()}});
    });
  server.Get("/api/userTemplate/quotePageList.json", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    Json(res, {{"code", 0},
               {"msg", ""},
               {"data", {{"page", {{"totalSize", product_templates_.size()}, {"list", product_templates_}}}}}});
  });
}

void DraftDesk::SetDrafts(int count, int64_t first_id, const std::string& source_url) {
  std::lock_guard lock(mutex_);
  // Replaces the whole box. Bodies given through SetDraftBody are kept and still win over
  // generated ones if their id is read.
  drafts_.clear();
  listed_ids_.clear();
  for (int i = 0; i < count; ++i) {
    const int64_t id = first_id + i;
    // categoryId cycles through 5000, 5001 and 5002, so a box of three or more drafts covers
    // several categories.
    drafts_.push_back({{"id", id},
                       {"platformTitle", "草稿商品 " + std::to_string(i + 1)},
                       {"mainImage", "https://img.example/" + std::to_string(id) + ".jpg"},
                       {"variationListStr", R"([{"sku":"S"}])"},
                       {"sourceUrl", source_url},
                       {"categoryId", 5000 + i % 3}});
    // Kept as text because Read receives ids as strings; this set is what allows Read to generate
    // a body.
    listed_ids_.insert(std::to_string(id));
  }
}

void DraftDesk::SetClaimedTotal(std::optional<int64_t> total) {
  std::lock_guard lock(mutex_);
  claimed_total_ = total;
}

void DraftDesk::SetOverlap(int overlap) {
  std::lock_guard lock(mutex_);
  overlap_ = overlap;
}

void DraftDesk::SetListReply(DraftListReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = reply;
}

void DraftDesk::SetDraftBody(const std::string& goods_id, std::string body) {
  std::lock_guard lock(mutex_);
  // The id does not have to be listed: Read finds it here even if no list page ever shows it.
  bodies_[goods_id] = std::move(body);
}

void DraftDesk::SetAttributes(int64_t category_id, std::string body) {
  std::lock_guard lock(mutex_);
  attributes_[category_id] = std::move(body);
}

void DraftDesk::SetCategories(const std::vector<int64_t>& ids, int64_t failing) {
  std::lock_guard lock(mutex_);
  categories_ = ids;
  failing_category_ = failing;
}

void DraftDesk::SetSizeTemplates(int64_t category_id, nlohmann::json list) {
  std::lock_guard lock(mutex_);
  size_templates_[category_id] = std::move(list);
}

void DraftDesk::SetProductTemplates(nlohmann::json list) {
  std::lock_guard lock(mutex_);
  product_templates_ = std::move(list);
}

std::vector<std::string> DraftDesk::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::vector<std::multimap<std::string, std::string>> DraftDesk::list_forms() const {
  std::lock_guard lock(mutex_);
  return list_forms_;
}

void DraftDesk::List(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mutex_);
  std::multimap<std::string, std::string> form(req.params.begin(), req.params.end());
  // Recorded ahead of the failure modes, so a test can count retries against a broken or refusing
  // list.
  list_forms_.push_back(form);
  if (reply_ == DraftListReply::Broken) return res.set_content("<html>busy</html>", "text/html");
  if (reply_ == DraftListReply::CodeError) return Json(res, {{"code", 1}, {"msg", "登录失效"}});
  // A missing or zero pageNo or pageSize counts as 1, which keeps the range below from starting
  // before the first draft.
  const int64_t page = std::max<int64_t>(1, std::stoll("0" + req.get_param_value("pageNo")));
  const int64_t size = std::max<int64_t>(1, std::stoll("0" + req.get_param_value("pageSize")));
  nlohmann::json list = nlohmann::json::array();
  if (reply_ == DraftListReply::Normal) {
    // With size 20 and overlap 3, page 2 starts at index 17 instead of 20 and returns up to 23
    // drafts. Page 1 has no page before it to repeat, and the outer max holds an overlap larger
    // than the earlier pages at index 0.
    const int64_t begin = std::max<int64_t>(0, (page - 1) * size - (page > 1 ? overlap_ : 0));
    // Cut to the box: with 45 drafts, page 3 of size 20 ends at 45. A page past the end has begin
    // at or above end and yields an empty list.
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(drafts_.size()), page * size);
    for (int64_t i = begin; i < end; ++i) list.push_back(drafts_[i]);
  }
  // Computed outside the Normal branch, so the Empty mode still claims drafts that its list does
  // not contain.
  const int64_t total = claimed_total_.value_or(static_cast<int64_t>(drafts_.size()));
  Json(res, {{"code", 0}, {"msg", ""}, {"data", {{"page", {{"totalSize", total}, {"pageNo", page}, {"list", list}}}}}});
}

std::optional<std::string> DraftDesk::Read(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Logged even if the id turns out to be unknown.
  reads_.push_back(id);
  if (auto it = bodies_.find(id); it != bodies_.end()) return it->second;
  // DraftBody is static and takes no lock, so it can run here while mutex_ is held. The body is
  // generated afresh for each read.
  if (listed_ids_.count(id)) return DraftBody(id);
  return std::nullopt;
}

}  // namespace quvix::fakes
