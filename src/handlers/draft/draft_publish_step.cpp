// Step 3 of the draft worker: the reworked listing goes to the ERP as a product or draft inside a
// one-entry archive, and the ERP's verdict is written to the row whatever else fails.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <spdlog/spdlog.h>

#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "handlers/draft/draft_steps.h"
#include "models/lifecycle.h"
#include "store/draft_row_store.h"
#include "tools/draft_goods_erp.h"
#include "tools/erp_client.h"
#include "tools/photo_files.h"

namespace quvix::handlers::draft {

namespace {

constexpr const char* kTag = "[HandlePublicDraft]";
constexpr const char* kAlreadyPublished = "该产品已经发布成功,不能重复发布";

// The archive is removed however the upload ends; a failed removal is only logged.
class Archive {
 public:
  explicit Archive(std::string path) : path_(std::move(path)) {}
  ~Archive() {
    std::error_code error;
    if (!std::filesystem::remove(path_, error) || error)
      spdlog::error("{}删除临时压缩包失败 {}: {}", kTag, path_, error ? error.message() : "文件不存在");
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Result<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("无法读取 " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The post of a row in flight is noted for longer than any post takes: a row found sending without
// its note was left by a run cut off mid-post.
constexpr int64_t kInFlightLifetime = 600;

// Writes a verdict to the row if it is still at one of `from`; false when the row could not be
// written (the database away) — the note then stays, and the row shows as sending.
bool Settle(const command::Context& ctx, int64_t goods_bid, const std::vector<int>& from, int to,
            const platform::Fields& also = {}) {
  auto moved = store::MoveDraftRow(ctx.db, goods_bid, from, to, also);
  if (!moved) {
    spdlog::error("{}更新商品状态失败 {}: {}", kTag, goods_bid, moved.error());
    return false;
  }
  if (!*moved) spdlog::warn("{}商品状态已被改变,不再记录 {}", kTag, goods_bid);
  return true;
}

void Failed(const command::Context& ctx, int64_t goods_bid, const std::string& why, const std::vector<int>& from) {
  spdlog::error("{}发布失败 {}: {}", kTag, goods_bid, why);
  if (Settle(ctx, goods_bid, from, models::kDraftRowFailed))
    Progress(ctx, "[YUNUP]发布失败:" + std::to_string(goods_bid) + " " + why);
}

// Before the claim: the row fails only if no post holds it.
void FailedBeforeClaim(const command::Context& ctx, int64_t goods_bid, const std::string& why) {
  Failed(ctx, goods_bid, why, models::DraftRowClaimableStatuses());
}

// The reply may or may not mean the ERP holds the listing: the row is left "unknown", which no
// bulk action sends again; the seller checks the ERP and resumes the row alone.
void Unknown(const command::Context& ctx, int64_t goods_bid, const std::string& why,
             int from = models::kDraftRowSending) {
  const std::string line = "发布结果未知," + why + ",请到ERP确认后再决定是否重新发布";
  spdlog::error("{}发布失败 {}: {}", kTag, goods_bid, line);
  if (Settle(ctx, goods_bid, {from}, models::kDraftRowUnknown))
    Progress(ctx, "[YUNUP]发布失败:" + std::to_string(goods_bid) + " " + line);
}

struct Sent {
  long http_status = 0;
  std::string body;
};

Result<Sent> Upload(const command::Context& ctx, const DraftShop& shop, const std::string& listing,
                    int64_t save_to_draft_yun) {
  auto zip = tools::CreateZipFileV2(listing);
  if (!zip) return Fail("压缩包创建失败: " + zip.error());
  const Archive archive(*zip);
  auto bytes = ReadBytes(archive.path());
  if (!bytes) return Fail(bytes.error());
  std::vector<platform::MultipartField> fields;
  fields.push_back({"file", std::move(bytes).value(), std::filesystem::path(archive.path()).filename().string(),
                    "application/octet-stream"});
  fields.push_back({"op", save_to_draft_yun == 1 ? "3" : "2", "", ""});
  tools::ErpClient erp(ctx.settings.endpoints, ctx.settings.http, shop.cookie);
  auto response = erp.PostMultipart(tools::DraftUploadPath(shop.shop_type), std::move(fields));
  // Only a request that may have left has an unknown outcome; any other failure sent nothing.
  if (!response && response.kind() == ErrorKind::OutcomeUnknown) return Sent{-1, response.error()};
  if (!response) return response.failure();
  return Sent{response->status, std::move(response->body)};
}

// The ERP's verdict written to the claimed row.
void Record(const command::Context& ctx, int64_t goods_bid, const Sent& sent) {
  auto reply = tools::DecodeEnvelope(sent.body);
  const bool published_before = sent.body.find(kAlreadyPublished) != std::string::npos;
  if (published_before || (reply && sent.http_status < 500 && reply->code == 0)) {
    Settle(ctx, goods_bid, {models::kDraftRowSending}, models::kDraftRowPublished, {{"step_status", int64_t{4}}});
    return;
  }
  if (!reply || sent.http_status >= 500)
    return Unknown(ctx, goods_bid, "回复无法识别 HTTP " + std::to_string(sent.http_status));
  if (Settle(ctx, goods_bid, {models::kDraftRowSending}, models::kDraftRowFailed))
    Progress(ctx, "[YUNUP]" + reply->MsgText());
}

// The note names the queue task that holds the claim, so a task delivered again after its run was
// cut off tells itself apart from a second press while the first post is still running.
std::string SendingNote(const std::string& task_id) { return "sending:" + task_id; }

// Whether the row's note names this task: it ran before and was cut off.
bool HoldsNote(const command::Context& ctx, int64_t goods_bid, const std::string& task_id) {
  auto note = ctx.kv.Get(command::DraftSending(goods_bid));
  return note && *note && **note == SendingNote(task_id);
}

// The row was not won: a post of it is running, or a run was cut off mid-post (the note gone, or
// the same task back after its process ended).
void NotWon(const command::Context& ctx, int64_t goods_bid, const std::string& task_id) {
  auto note = ctx.kv.Get(command::DraftSending(goods_bid));
  if (!note) {
    spdlog::error("{}读取发布标记失败 {}: {}", kTag, goods_bid, note.error());
    return;
  }
  if (*note && **note != SendingNote(task_id)) {
    spdlog::info("{}该商品正在发布中,不再重复发布 {}", kTag, goods_bid);
    return;
  }
  Unknown(ctx, goods_bid, "上次提交后程序中断");
}

}  // namespace

void PublishGoods(const command::Context& ctx, const models::PublicProductBoxPayload& task,
                  const std::string& task_id) {
  auto row = RowAtStep(ctx, task.goods_bid, 3, kTag);
  if (!row) return;
  auto shop = LoadDraftShop(ctx, task.shop_id, kTag);
  if (!shop) return FailedBeforeClaim(ctx, task.goods_bid, "店铺读取失败");
  auto settings = command::GetCommonIni(ctx, std::to_string(task.shop_id));
  if (!settings) return FailedBeforeClaim(ctx, task.goods_bid, "上架设置读取失败");
  const std::string listing = row->Text("postdata");
  if (listing.empty()) return FailedBeforeClaim(ctx, task.goods_bid, "postdata 为空");
  // The note goes first, and only where none is: a row is never sending without the name of the
  // task that won it, so a second press cannot take a post in flight for one cut off.
  const std::string note = command::DraftSending(task.goods_bid);
  auto noted = ctx.kv.SetNxEx(note, SendingNote(task_id), kInFlightLifetime);
  if (!noted) {
    spdlog::error("{}发布标记写入失败 {}: {}", kTag, task.goods_bid, noted.error());
    return FailedBeforeClaim(ctx, task.goods_bid, "发布标记写入失败");
  }
  if (!*noted && !HoldsNote(ctx, task.goods_bid, task_id)) {
    spdlog::info("{}该商品正在发布中,不再重复发布 {}", kTag, task.goods_bid);
    return;
  }
  auto claimed =
      store::MoveDraftRow(ctx.db, task.goods_bid, models::DraftRowClaimableStatuses(), models::kDraftRowSending);
  if (!claimed || !*claimed) {
    if (*noted) (void)ctx.kv.Del(note);  // a note of its own from before stays: that run was cut off
    if (claimed) return NotWon(ctx, task.goods_bid, task_id);
    spdlog::error("{}认领商品失败 {}: {}", kTag, task.goods_bid, claimed.error());
    return;
  }
  auto sent = Upload(ctx, *shop, listing, settings->save_to_draft_yun);
  if (!sent) {
    Failed(ctx, task.goods_bid, sent.error(), {models::kDraftRowSending});  // nothing left the program
  } else if (sent->http_status < 0) {
    Unknown(ctx, task.goods_bid, "请求未得到回复: " + sent->body);
  } else {
    Record(ctx, task.goods_bid, *sent);
  }
  (void)ctx.kv.Del(note);
}

}  // namespace quvix::handlers::draft
