// The last shared step: the record as a one-entry ZIP in a multipart POST, then the verdict written
// to the product task, IMAGE_DEL_SET and the progress lines.
#include "handlers/listing/submission.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <spdlog/spdlog.h>

#include "command/redis_keys.h"
#include "tools/erp_client.h"
#include "tools/photo_files.h"

namespace quvix::handlers::listing {

namespace {

Result<std::string> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("open " + path + ": 无法读取");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Result<platform::HttpResponse> PostArchive(const ListingRun& run, std::string_view endpoint, const std::string& zip_path,
                                           std::string bytes) {
  std::vector<platform::MultipartField> fields;
  fields.push_back({"file", std::move(bytes), "", std::filesystem::path(zip_path).filename().string(),
                    "application/octet-stream"});
  fields.push_back({"op", std::to_string(run.op), "", "", ""});
  tools::ErpClient erp(run.ctx.settings.endpoints, run.ctx.settings.http, run.cookie);
  auto response = erp.PostMultipart(endpoint, std::move(fields));
  if (!response) spdlog::error("【PublicProduct】----10-1--Error -请求发送失败 writer-: {}", response.error());
  return response;
}

// The archive leaves the working folder however the send ends; a failed delete is only logged.
class ArchiveFile {
 public:
  explicit ArchiveFile(std::string path) : path_(std::move(path)) {}
  ~ArchiveFile() {
    std::error_code removed;
    if (!std::filesystem::remove(path_, removed) || removed)
      spdlog::error("【PublicProduct】----10-3--Error -删除临时压缩包失败 writer-: {}",
                    removed ? removed.message() : "文件不存在");
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

 private:
  std::string path_;
};

void LogReply(const ListingFamily& family, const std::string& body) {
  switch (family.reply_log) {
    case ReplyLog::None: break;
    case ReplyLog::RecvBody: spdlog::info("【PublicProduct】--10-3-recvBody={}", body); break;
    case ReplyLog::ShortTag: spdlog::info("【PublicProduct】------10-4--{}", body); break;
  }
}

void MarkProduct(const ListingRun& run, int status) {
  auto updated = run.ctx.db.Update("fa_producttask", {{"status", int64_t{status}}, {"update_time", int64_t{std::time(nullptr)}}},
                                   "id = ?", {run.task.id});
  if (!updated) spdlog::error("【PublicProduct】-fa_producttask 更新状态失败-id={}: {}", run.task.id, updated.error());
}

void Rejected(const ListingRun& run, const tools::ErpEnvelope& reply) {
  MarkProduct(run, models::ProductStatus(models::ProductStage::Queued, run.op == 1));
  run.Progress("[LOCALUP]---数据发布失败-group_id=" + run.group_id + "  " + reply.MsgText());
}

void Accepted(const ListingRun& run, const ListingFamily& family) {
  MarkProduct(run, models::ProductStatus(models::ProductStage::Done, run.op == 1));
  // Album photos of an accepted listing may be cleaned up later.
  if (!family.del_album_photos_only || run.settings.use_qiniu_cos == 0) {
    for (const auto& stored : run.photos.stored)
      if (auto added = run.ctx.kv.SAdd(command::kImageDelSet, stored); !added)
        spdlog::error("【PublicProduct】-IMAGE_DEL_SET 写入失败: {}", added.error());
  }
  run.Progress((run.op == 1 ? "[LOCALUP]---数据已暂存草稿箱--group_id=" : "[LOCALUP]---数据直接发布成功--group_id=") +
               run.group_id);
}

// The listing may have reached the ERP but its answer is not known: the product keeps its queued
// status and its sending mark, so no later delivery posts it again by itself; the seller checks
// the ERP and decides.
void Unknown(const ListingRun& run, const std::string& reason) {
  spdlog::error("【PublicProduct】-数据发布结果未知--id={}: {}", run.task.id, reason);
  run.Progress("[LOCALUP]---数据发布结果未知-group_id=" + run.group_id + "  " + reason + ",请到ERP确认后再决定是否重新上架");
}

// The mark of a listing on its way; taken before sending, dropped once the outcome is known.
class SendingMark {
 public:
  explicit SendingMark(const ListingRun& run) : run_(run), key_(command::PublishSending(run.task.id)) {}
  ~SendingMark() {
    if (taken_)
      if (auto dropped = run_.ctx.kv.Del(key_); !dropped)
        spdlog::error("【PublicProduct】-发布标记删除失败-id={}: {}", run_.task.id, dropped.error());
  }
  SendingMark(const SendingMark&) = delete;
  SendingMark& operator=(const SendingMark&) = delete;

  // False when the listing must not be sent: Redis failed, or an earlier run was cut off after
  // sending (the ERP may hold the listing already, so the seller decides after checking).
  bool Take() {
    auto fresh = run_.ctx.kv.SetNxEx(key_, "1", command::kDayKeyLifetime);
    if (!fresh) {
      spdlog::error("【PublicProduct】-发布标记写入失败-id={}: {}", run_.task.id, fresh.error());
      return false;
    }
    taken_ = true;  // also an old mark: it has served once it is reported
    if (*fresh) return true;
    spdlog::error("【PublicProduct】-上次提交后程序中断,结果未知,不再重复提交--id={}", run_.task.id);
    run_.Progress("[LOCALUP]---数据发布结果未知-group_id=" + run_.group_id + "  上次提交后程序中断,请到ERP确认后再决定是否重新上架");
    return false;
  }
  // The outcome stays unknown: the mark outlives this run.
  void Keep() { taken_ = false; }

 private:
  const ListingRun& run_;
  std::string key_;
  bool taken_ = false;
};

}  // namespace

void SubmitListing(const ListingRun& run, const ListingFamily& family, std::string_view endpoint, const nlohmann::json& record) {
  std::string listing;
  try {
    listing = record.dump();
  } catch (const nlohmann::json::exception& e) {
    spdlog::error("{}-json加解析出错---7-2-Error --error-: {}", family.record_tag, e.what());
    return;
  }
  spdlog::info("{}-7--3-{}", family.record_tag, listing);
  spdlog::info("【PublicProduct】-8---");
  SendingMark sending(run);
  if (!sending.Take()) return;
  auto zip = tools::CreateZipFile(listing, run.shop_type);
  if (!zip) {
    spdlog::error("{}----8-1-Error -ZIP 文件创建失败-: {}", family.zip_tag, zip.error());
    return;
  }
  const ArchiveFile archive(*zip);
  auto bytes = ReadFileBytes(*zip);
  if (!bytes) {
    spdlog::error("【PublicProduct】-json加解析出错---8-3-Error -无法打开ZIP文件-: {}", bytes.error());
    return;
  }
  auto response = PostArchive(run, endpoint, *zip, std::move(bytes).value());
  if (!response) {
    sending.Keep();
    Unknown(run, "请求未得到回复: " + response.error());
    return;
  }
  spdlog::info("【PublicProduct】-压缩包路径为-10-2-{}", *zip);
  LogReply(family, response->body);
  auto reply = tools::DecodeEnvelope(response->body);
  if (!reply || response->status >= 500) {
    if (family.reply_log == ReplyLog::ShortTag) spdlog::error("【PublicProduct】----10-5-comResponse--{}", response->body);
    sending.Keep();
    Unknown(run, "回复无法识别: status " + std::to_string(response->status));
    return;
  }
  if (reply->code != 0)
    Rejected(run, *reply);
  else
    Accepted(run, family);
}

}  // namespace quvix::handlers::listing
