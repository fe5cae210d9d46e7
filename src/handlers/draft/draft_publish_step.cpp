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

void Failed(const command::Context& ctx, int64_t goods_bid, const std::string& why) {
  spdlog::error("{}发布失败 {}: {}", kTag, goods_bid, why);
  Progress(ctx, "[YUNUP]发布失败:" + std::to_string(goods_bid) + " " + why);
  MarkRow(ctx, goods_bid, {{"status", kPublishFailed}}, kTag);
}

// The reply may or may not mean the ERP holds the listing: the row is failed and the mark stays,
// so no redelivery of this task posts it again; the seller checks the ERP and resumes by hand.
void Unknown(const command::Context& ctx, int64_t goods_bid, const std::string& why) {
  Failed(ctx, goods_bid, "发布结果未知," + why + ",请到ERP确认后再决定是否重新发布");
}

struct Sent {
  long http_status = 0;
  std::string body;
};

Result<Sent> Upload(const command::Context& ctx, const DraftShop& shop, const std::string& listing, int64_t save_to_draft_yun) {
  auto zip = tools::CreateZipFileV2(listing);
  if (!zip) return Fail("压缩包创建失败: " + zip.error());
  const Archive archive(*zip);
  auto bytes = ReadBytes(archive.path());
  if (!bytes) return Fail(bytes.error());
  std::vector<platform::MultipartField> fields;
  fields.push_back({"file", std::move(bytes).value(), "", std::filesystem::path(archive.path()).filename().string(),
                    "application/octet-stream"});
  fields.push_back({"op", save_to_draft_yun == 1 ? "3" : "2", "", "", ""});
  tools::ErpClient erp(ctx.settings.endpoints, ctx.settings.http, shop.cookie);
  auto response = erp.PostMultipart(tools::DraftUploadPath(shop.shop_type), std::move(fields));
  if (!response) return Sent{-1, response.error()};
  return Sent{response->status, std::move(response->body)};
}

// False when the outcome is unknown.
bool Record(const command::Context& ctx, int64_t goods_bid, const Sent& sent) {
  auto reply = tools::DecodeEnvelope(sent.body);
  const bool published_before = sent.body.find(kAlreadyPublished) != std::string::npos;
  if (published_before || (reply && sent.http_status < 500 && reply->code == 0)) {
    MarkRow(ctx, goods_bid, {{"status", kPublished}, {"step_status", int64_t{4}}}, kTag);
    return true;
  }
  if (!reply || sent.http_status >= 500) {
    Unknown(ctx, goods_bid, "回复无法识别 HTTP " + std::to_string(sent.http_status));
    return false;
  }
  MarkRow(ctx, goods_bid, {{"status", kPublishFailed}}, kTag);
  Progress(ctx, "[YUNUP]" + reply->MsgText());
  return true;
}

}  // namespace

void PublishGoods(const command::Context& ctx, const models::PublicProductBoxPayload& task) {
  auto row = RowAtStep(ctx, task.goods_bid, 3, kTag);
  if (!row) return;
  auto shop = LoadDraftShop(ctx, task.shop_id, kTag);
  if (!shop) return Failed(ctx, task.goods_bid, "店铺读取失败");
  auto settings = command::GetCommonIni(ctx, std::to_string(task.shop_id));
  if (!settings) return Failed(ctx, task.goods_bid, "上架设置读取失败");
  const std::string listing = row->Text("postdata");
  if (listing.empty()) return Failed(ctx, task.goods_bid, "postdata 为空");
  const std::string mark = command::DraftSending(task.goods_bid);
  auto fresh = ctx.kv.SetNxEx(mark, "1", command::kDayKeyLifetime);
  if (!fresh) return Failed(ctx, task.goods_bid, "发布标记写入失败: " + fresh.error());
  if (!*fresh) return Unknown(ctx, task.goods_bid, "上次提交后程序中断");
  auto sent = Upload(ctx, *shop, listing, settings->save_to_draft_yun);
  if (!sent) {
    // Nothing left the program: the mark can go.
    (void)ctx.kv.Del(mark);
    return Failed(ctx, task.goods_bid, sent.error());
  }
  if (sent->http_status < 0) return Unknown(ctx, task.goods_bid, "请求未得到回复: " + sent->body);
  if (Record(ctx, task.goods_bid, *sent)) (void)ctx.kv.Del(mark);
}

}  // namespace quvix::handlers::draft
