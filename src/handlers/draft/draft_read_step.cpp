// Step 1 of the draft worker: the draft's full data (and for AliExpress Choice its category's
// Color and Size attributes) read from the ERP onto the goods box row.
#include <cstdio>

#include <spdlog/spdlog.h>

#include "handlers/draft/draft_steps.h"
#include "tools/draft_goods_erp.h"
#include "tools/erp_client.h"

namespace quvix::handlers::draft {

namespace {

// Moves a goods box row from step 1 to step 2 by fetching its draft from the ERP and storing the
// raw reply in source_txt. Both entry points check the row's step, open the shop, fetch and test
// the reply, then hand over to Stored, which writes the row before it queues the template step. A
// failed read goes through Failed, which sets is_pullok but leaves step_status alone, so the row
// still passes the step 1 check if the task runs again.
constexpr const char* kTag = "[HandlePullGoodsInfo]";
// A draft body this short is an error page or an empty product, not a draft.
constexpr size_t kMinDraftBytes = 500;

struct DraftBody {
  std::string body;
  // Starts at -1 because 0 is the code IsDraft accepts.
  int64_t code = -1;
};

// The draft's body and code; an error when there was no answer or it was not an ERP reply.
Result<DraftBody> FetchDraft(const command::Context& ctx, const DraftShop& shop, const std::string& goods_id) {
  auto response = tools::ReadDraftData(ctx, shop.cookie, shop.shop_type, goods_id);
  if (!response) return Fail(response.error());
  auto reply = tools::DecodeEnvelope(response->body);
  if (!reply) return Fail(reply.error());
  // The body is moved out only after DecodeEnvelope has read it.
  return DraftBody{std::move(response->body), reply->code};
}

// The size test is strict: with code 0, a body of 500 bytes is refused and one of 501 is taken.
bool IsDraft(const DraftBody& draft) { return draft.code == 0 && draft.body.size() > kMinDraftBytes; }

void Stored(const command::Context& ctx, const models::PublicProductBoxPayload& task, platform::Fields fields) {
  fields.emplace_back("is_pullok", kDataRead);
  fields.emplace_back("step_status", int64_t{2});
  // A failed write queues nothing, so the template step is not started for a row that lacks its
  // source_txt.
  if (!MarkRowChecked(ctx, task.goods_bid, std::move(fields), kTag)) {
    std::printf("--入库失败--\n");
    return;
  }
  QueueNextStep(ctx, task, models::kStepApplyMobanDraft);
}

void Failed(const command::Context& ctx, int64_t goods_bid, const std::string& line, const std::string& why) {
  spdlog::error("{}产品信息读取失败 {}: {}", kTag, goods_bid, why);
  Progress(ctx, line);
  MarkRow(ctx, goods_bid, {{"is_pullok", kReadFailed}}, kTag);
}

}  // namespace

void ReadGoods(const command::Context& ctx, const models::PublicProductBoxPayload& task) {
  if (!RowAtStep(ctx, task.goods_bid, 1, kTag)) return;
  const std::string failed = "[YUNUP]产品信息读取失败: " + std::to_string(task.goods_bid);
  auto shop = LoadDraftShop(ctx, task.shop_id, kTag);
  if (!shop) return Failed(ctx, task.goods_bid, failed, "店铺读取失败");
  auto draft = FetchDraft(ctx, *shop, task.goods_id);
  if (!draft) return Failed(ctx, task.goods_bid, failed, draft.error());
  // A body that is too short fails here too, so the logged reason can read "code 0".
  if (!IsDraft(*draft)) return Failed(ctx, task.goods_bid, failed, "code " + std::to_string(draft->code));
  Stored(ctx, task, {{"source_txt", std::move(draft->body)}});
}

void ReadChoiceGoods(const command::Context& ctx, const models::PublicProductBoxPayload& task) {
  const std::string bid = std::to_string(task.goods_bid);
  Progress(ctx, "[YUNUP] 流程2：读取产品信息:" + bid);
  auto row = RowAtStep(ctx, task.goods_bid, 1, kTag);
  if (!row) return;
  const std::string failed = "[YUNUP] 流程2 产品信息读取失败:" + bid;
  auto shop = LoadDraftShop(ctx, task.shop_id, kTag);
  if (!shop) return Failed(ctx, task.goods_bid, failed, "店铺读取失败");
  auto draft = FetchDraft(ctx, *shop, task.goods_id);
  if (!draft) return Failed(ctx, task.goods_bid, failed, draft.error());
  const int64_t category_id = row->Int("category_id");
  // The attribute list is looked up by category, so a row without one cannot go on, even though
  // its draft has been fetched.
  if (category_id == 0) return Failed(ctx, task.goods_bid, failed, "category_id 为0");
  auto attributes = tools::ReadChoiceAttributes(ctx, shop->cookie, category_id);
  if (!attributes) return Failed(ctx, task.goods_bid, failed, attributes.error());
  auto listed = tools::DecodeEnvelope(attributes->body);
  if (!listed) return Failed(ctx, task.goods_bid, failed, listed.error());
  // Both replies are judged together so that the log shows both codes. "code 0/0" means that at
  // least one body was 500 bytes or shorter.
  if (!IsDraft(*draft) || listed->code != 0 || attributes->body.size() <= kMinDraftBytes)
    return Failed(ctx, task.goods_bid, failed,
                  "code " + std::to_string(draft->code) + "/" + std::to_string(listed->code));
  Progress(ctx, "[YUNUP] 流程2：产品信息读取成功:" + bid);
  Stored(ctx, task,
         {{"attribute", tools::ColorAndSizeAttributes(listed->data).dump()}, {"source_txt", std::move(draft->body)}});
}

}  // namespace quvix::handlers::draft
