// The ERP draft box of a shop: counting its drafts and storing one page of them in the goods box.
#include "tools/draft_list.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "command/redis_keys.h"
#include "models/draft_goods.h"
#include "models/marketplace.h"
#include "store/draft_row_store.h"
#include "tools/erp_client.h"

namespace quvix::tools {

namespace {

// Columns: full-managed Temu, local Temu, Choice, then semi-managed Temu and every other type;
// nullptr: the field is not sent.
struct FormRow {
  const char* name;
  // Indexed by Column(). An empty string is still sent, as a field with no value; only nullptr
  // leaves the field out.
  const char* values[4];
};
constexpr FormRow kFixedFields[] = {
    {"dxmState", {"draft", "draft", "draft", "draft"}},
    {"dxmOfflineState", {"waitPublish", "", nullptr, nullptr}},
    {"searchType", {"0", "0", "2", "0"}},
    {"searchValue", {"", "", "", ""}},
    {"sortName", {"2", "2", "2", "2"}},
    {"sortValue", {"0", nullptr, "2", "2"}},
    {"fullCid", {"", "", "", ""}},
    {"shopGroupId", {"", nullptr, nullptr, nullptr}},
    {"productSearchType", {nullptr, "", "1", "1"}},
    {"productType", {nullptr, nullptr, "", ""}},
    {"site", {nullptr, nullptr, nullptr, "0"}},
};

struct ListRoute {
  const char* path;
  const char* referer;
};
// Same order as the columns of kFixedFields, since one index from Column() picks from both. A new
// column needs an entry here, a wider `values` and a new case in Column().
constexpr ListRoute kRoutes[] = {
    {"/api/pddkjProduct/pageList.json", "/web/temu/choiceTemuList/draft?dxmState=draft&ll=undefined"},
    {"/api/localTemuProduct/pageList.json", "/web/localTemu/draft?dxmState=draft&ll=undefined"},
    {"/api/choiceProduct/pageList.json", "/web/smtChoice/draft"},
    {"/api/popTemuProduct/pageList.json", "/web/popTemu/pageList/draft"},
};

// Stays within 0 to 3, which lets callers index the tables unchecked; a type not named here falls
// to 3.
int Column(int shop_type) {
  using enum models::ShopType;
  const auto type = models::ShopTypeOf(shop_type);
  return type == TemuFull ? 0 : type == TemuLocal ? 1 : type == AliexpressChoice ? 2 : 3;
}

Result<platform::HttpResponse> PostList(const command::Context& ctx, const std::string& cookie,
                                        const DraftListRequest& request) {
  ErpClient erp(ctx.settings.endpoints, ctx.settings.http, cookie);
  return erp.PostForm(request.path, request.form, {{"Accept", "*/*"}, {"referer", erp.origin() + request.referer}});
}

// The result may point into `reply`, so the envelope must outlive every use of it.
const nlohmann::json& PageOf(const ErpEnvelope& reply) { return FieldIgnoreCase(reply.data, "page"); }

// Matches anywhere in the address, not just at its start. Empty prefixes are skipped because
// find("") succeeds on any string and would let every source through.
bool FromAliExpress(const command::Context& ctx, const std::string& source_url) {
  for (const auto& prefix : ctx.settings.endpoints.aliexpress_prefixes)
    if (!prefix.empty() && source_url.find(prefix) != std::string::npos) return true;
  return false;
}

std::vector<models::PulledDraft> KeptDrafts(const command::Context& ctx, const nlohmann::json& list, int shop_type) {
  std::vector<models::PulledDraft> kept;
  if (!list.is_array()) return kept;
  for (const auto& item : list) {
    // Only Choice shops are filtered by source; for other types each listed item is kept.
    if (models::Is(shop_type, models::ShopType::AliexpressChoice) &&
        !FromAliExpress(ctx, JsonText(FieldIgnoreCase(item, "sourceUrl"))))
      continue;
    // The id becomes decimal text here, and that same text is what ClaimNew adds to the set and
    // Release takes out.
    kept.push_back({std::to_string(JsonInt(FieldIgnoreCase(item, "id"))),
                    JsonText(FieldIgnoreCase(item, "platformTitle")), JsonText(FieldIgnoreCase(item, "mainImage")),
                    JsonText(FieldIgnoreCase(item, "variationListStr")), JsonInt(FieldIgnoreCase(item, "categoryId"))});
  }
  return kept;
}

// SADD answers 1 only to the one caller that adds the id: that caller owns the draft.
std::vector<models::PulledDraft> ClaimNew(platform::Kv& kv, const std::string& set,
                                          std::vector<models::PulledDraft> drafts) {
  std::vector<models::PulledDraft> claimed;
  for (auto& draft : drafts) {
    auto added = kv.SAdd(set, draft.goods_id);
    // A draft whose claim could not be written is left out, and the rest of the page goes on.
    if (!added) {
      spdlog::error("【PullGoodsList_OnePage_Draft】GOODS_ID_SET 写入失败 {}: {}", draft.goods_id, added.error());
      continue;
    }
    // 0 means the id was already in the set, so a draft listed twice on one page is claimed once.
    if (*added == 1) claimed.push_back(std::move(draft));
  }
  return claimed;
}

// Undoes ClaimNew when the rows were not stored: an id left in the set would make later pulls skip
// its draft. One failed removal does not stop the others.
void Release(platform::Kv& kv, const std::string& set, const std::vector<models::PulledDraft>& drafts) {
  for (const auto& draft : drafts)
    if (auto removed = kv.SRem(set, draft.goods_id); !removed)
      spdlog::error("【PullGoodsList_OnePage_Draft】GOODS_ID_SET 释放失败 {}: {}", draft.goods_id, removed.error());
}

}  // namespace

DraftListRequest DraftListForm(int shop_type, int64_t shop_id, int page_no, int page_size) {
  const int column = Column(shop_type);
  DraftListRequest request{kRoutes[column].path, kRoutes[column].referer, {}};
  request.form = {{"shopId", std::to_string(shop_id)},
                  {"pageNo", std::to_string(page_no)},
                  {"pageSize", std::to_string(page_size)}};
  // Tests the pointer, not the text, so "" passes. A full-managed Temu shop gets eight of these
  // after the three fields above, eleven in all; a local Temu shop gets seven, ten in all.
  for (const auto& field : kFixedFields)
    if (field.values[column]) request.form.emplace_back(field.name, field.values[column]);
  return request;
}

// Asks for the first page only to read `totalSize`; the drafts listed on it are not used.
DraftCount PullDraftGoodsnum(const command::Context& ctx, int64_t shop_id, const std::string& cookie, int shop_type) {
  auto response = PostList(ctx, cookie, DraftListForm(shop_type, shop_id, 1, kDraftCountPageSize));
  if (!response) {
    // Separates an ERP that could not be reached from other request failures: the former keeps its
    // message without the prefix and is reported as not reached.
    const bool reached = !ErpUnreachable(response.failure());
    return {0, reached ? "获取数据错误1 " + response.error() : response.error(), 0, reached};
  }
  auto reply = DecodeEnvelope(response->body);
  if (!reply) return {0, "获取数据错误2 " + reply.error(), 0};
  if (reply->code >= 1) return {0, "获取数据错误3 返回码错误" + std::to_string(reply->code), 0};
  const int64_t total = JsonInt(FieldIgnoreCase(PageOf(*reply), "totalSize"));
  if (total > kMaxDraftGoods)
    spdlog::warn("【PullGoodsNum_draft】店铺{} 草稿数量{}超过上限,只读取前{}个", shop_id, total, kMaxDraftGoods);
  // A total of 0 is still a success, a negative one becomes 0, and one above the cap is cut to
  // kMaxDraftGoods.
  return {1, "success", std::clamp<int64_t>(total, 0, kMaxDraftGoods)};
}

// Fetches a page, filters it, claims the new ids in Redis, then inserts the rows. The returned
// text tells where it stopped, followed by the number stored and the number the ERP listed.
DraftPageResult PullGoodsList_OnePage_Draft(const command::Context& ctx, platform::Kv& kv, int64_t shop_id,
                                            const std::string& cookie, int shop_type, int page_no) {
  auto response = PostList(ctx, cookie, DraftListForm(shop_type, shop_id, page_no, kDraftPageSize));
  if (!response) return {"获取数据错误1" + response.error()};
  auto reply = DecodeEnvelope(response->body);
  if (!reply) return {"获取数据错误2" + reply.error()};
  if (reply->code >= 1) return {"获取数据错误3 返回码错误" + std::to_string(reply->code)};
  const nlohmann::json& page = PageOf(*reply);
  if (JsonInt(FieldIgnoreCase(page, "totalSize")) == 0) return {"获取数据错误4 无数量"};
  const nlohmann::json& list = FieldIgnoreCase(page, "list");
  // Counted before filtering and claiming, so a caller can tell an empty page from one with
  // nothing new. With 50 items listed, 30 kept and 10 of them new, the result is 10 stored and 50
  // listed.
  const size_t listed = list.is_array() ? list.size() : 0;
  std::vector<models::PulledDraft> kept = KeptDrafts(ctx, list, shop_type);
  if (kept.empty()) return {"获取数据错误5 数组长度为0", 0, listed};
  const std::string set = command::GoodsIdSet(shop_id);
  // Claiming comes before the insert so that two pulls meeting the same draft cannot both store
  // it.
  std::vector<models::PulledDraft> claimed = ClaimNew(kv, set, std::move(kept));
  if (claimed.empty()) return {"获取数据错误7  redis里已经有数据 ", 0, listed};
  if (Status stored = store::AddPulledDrafts(ctx.db, shop_id, claimed, ctx.clock.Now()); !stored) {
    spdlog::warn("【PullGoodsList_OnePage_Draft】入库失败,已回滚 店铺{} 页{}: {}", shop_id, page_no, stored.error());
    // Only the ids this call claimed are given back; those already in the set belong to another
    // pull and stay.
    Release(kv, set, claimed);
    return {"获取数据错误8 " + stored.error(), 0, listed};
  }
  return {"success", static_cast<int64_t>(claimed.size()), listed};
}

}  // namespace quvix::tools
