// The last shared step: the record as a one-entry ZIP in a multipart POST, then the verdict written
// to the product task, IMAGE_DEL_SET and the progress lines.
#include "handlers/listing/submission.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <spdlog/spdlog.h>

#include "command/redis_keys.h"
#include "models/lifecycle.h"
#include "store/product_store.h"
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

Result<platform::HttpResponse> PostArchive(const ListingRun& run, std::string_view endpoint,
                                           const std::string& zip_path, std::string bytes) {
  std::vector<platform::MultipartField> fields;
  fields.push_back(
      {"file", std::move(bytes), std::filesystem::path(zip_path).filename().string(), "application/octet-stream"});
  fields.push_back({"op", std::to_string(run.op), "", ""});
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

enum class Verdict { Unsent, Refused, Accepted, Unknown };

// Each verdict, the name it is noted under until the row holds it, and the stage it moves to.
struct VerdictRow {
  Verdict verdict;
  std::string_view note;
  models::ProductStage stage;
};
constexpr VerdictRow kVerdicts[] = {
    {Verdict::Unsent, "unsent", models::ProductStage::Queued},
    {Verdict::Refused, "refused", models::ProductStage::Queued},
    {Verdict::Accepted, "accepted", models::ProductStage::Done},
    {Verdict::Unknown, "unknown", models::ProductStage::Unknown},
};
const VerdictRow& RowOf(Verdict verdict) {
  for (const VerdictRow& row : kVerdicts)
    if (row.verdict == verdict) return row;
  return kVerdicts[0];
}

// The note of a post in flight; it outlives any post (so a run cut off mid-post is told by its
// absence) and is replaced by the verdict once one is known.
constexpr std::string_view kInFlight = "sending";
constexpr int64_t kInFlightLifetime = 600;

bool DraftMode(const ListingRun& run) { return models::IsDraftStatus(run.product.status); }

std::string UnknownLine(const ListingRun& run, const std::string& reason) {
  return "[LOCALUP]---数据发布结果未知-group_id=" + run.group_id + "  " + reason + ",请到ERP确认后再决定是否重新上架";
}

std::string AcceptedLine(const ListingRun& run) {
  return (run.op == 1 ? "[LOCALUP]---数据已暂存草稿箱--group_id=" : "[LOCALUP]---数据直接发布成功--group_id=") +
         run.group_id;
}

void Note(const ListingRun& run, std::string_view value, int64_t lifetime) {
  if (Status noted = run.ctx.kv.SetEx(command::PublishSending(run.task.id), value, lifetime); !noted)
    spdlog::error("【PublicProduct】-发布标记写入失败-id={}: {}", run.task.id, noted.error());
}

// Album photos of an accepted listing may be cleaned up later.
void ReleasePhotos(const ListingRun& run, const ListingFamily& family) {
  if (family.del_album_photos_only && run.settings.use_qiniu_cos != 0) return;
  for (const auto& stored : run.photos.stored)
    if (auto added = run.ctx.kv.SAdd(command::kImageDelSet, stored); !added)
      spdlog::error("【PublicProduct】-IMAGE_DEL_SET 写入失败: {}", added.error());
}

// Writes the verdict to the claimed row, then tells it. When the row cannot be written the note
// keeps the verdict and its line, and the error makes the queue run the task again: the post is
// not repeated, only this recording.
Status Finish(const ListingRun& run, const ListingFamily& family, Verdict verdict, const std::string& line) {
  const VerdictRow& row = RowOf(verdict);
  Note(run, std::string(row.note) + "\n" + line, command::kDayKeyLifetime);
  // A verdict from the ERP lands in the mode the listing was sent in; nothing sent keeps the row's.
  models::ProductMove move = models::SendingTo(row.stage, DraftMode(run));
  if (verdict == Verdict::Accepted || verdict == Verdict::Refused)
    move.to = models::ProductStatus(row.stage, run.op == 1);
  auto moved = store::MoveProduct(run.ctx.db, run.task.id, move);
  if (!moved) {
    spdlog::error("【PublicProduct】-fa_producttask 更新状态失败,稍后重试记录-id={}: {}", run.task.id, moved.error());
    return Fail(ErrorKind::Transient, "记录发布结果失败: " + moved.error());
  }
  if (auto dropped = run.ctx.kv.Del(command::PublishSending(run.task.id)); !dropped)
    spdlog::error("【PublicProduct】-发布标记删除失败-id={}: {}", run.task.id, dropped.error());
  if (!*moved) {
    spdlog::warn("【PublicProduct】-商品状态已被改变,不再记录-id={}", run.task.id);
    return Status::Ok();
  }
  if (verdict == Verdict::Accepted) ReleasePhotos(run, family);
  if (verdict == Verdict::Unknown) spdlog::error("【PublicProduct】-数据发布结果未知--id={}", run.task.id);
  if (!line.empty()) run.Progress(line);
  return Status::Ok();
}

// The row was not won: another run holds it, or an earlier run left it sending. A noted verdict is
// recorded; a post still in flight is waited for; a run cut off mid-post leaves the outcome unknown.
Status Resume(const ListingRun& run, const ListingFamily& family) {
  auto status = store::ProductStatusNow(run.ctx.db, run.task.id);
  if (!status) return Fail(ErrorKind::Transient, "读取商品状态失败: " + status.error());
  if (!*status || models::StageOf(**status) != models::ProductStage::Sending) {
    spdlog::error("【PublicProduct】-produtctInfo 订单处理过，不在处理---2-2--id={}", run.task.id);
    return Status::Ok();
  }
  auto note = run.ctx.kv.Get(command::PublishSending(run.task.id));
  if (!note) return Fail(ErrorKind::Transient, "读取发布标记失败: " + note.error());
  if (!*note) {
    spdlog::error("【PublicProduct】-上次提交后程序中断,结果未知,不再重复提交--id={}", run.task.id);
    return Finish(run, family, Verdict::Unknown, UnknownLine(run, "上次提交后程序中断"));
  }
  const std::string& noted = **note;
  if (noted == kInFlight) return Fail(ErrorKind::Transient, "该商品正在发送中");
  const size_t cut = noted.find('\n');
  const std::string_view name = std::string_view(noted).substr(0, cut);
  const std::string line = cut == std::string::npos ? "" : noted.substr(cut + 1);
  for (const VerdictRow& row : kVerdicts)
    if (row.note == name) return Finish(run, family, row.verdict, line);
  return Finish(run, family, Verdict::Unknown, UnknownLine(run, "发布标记无法识别"));
}

}  // namespace

Status SubmitListing(const ListingRun& run, const ListingFamily& family, std::string_view endpoint,
                     const nlohmann::json& record) {
  std::string listing;
  try {
    listing = record.dump();
  } catch (const nlohmann::json::exception& e) {
    spdlog::error("{}-json加解析出错---7-2-Error --error-: {}", family.record_tag, e.what());
    return Status::Ok();
  }
  spdlog::info("{}-7--3-{}", family.record_tag, listing);
  spdlog::info("【PublicProduct】-8---");
  auto claimed = store::MoveProduct(run.ctx.db, run.task.id, models::ClaimForSending(DraftMode(run)));
  if (!claimed) return Fail(ErrorKind::Transient, "认领商品失败: " + claimed.error());
  if (!*claimed) return Resume(run, family);
  Note(run, kInFlight, kInFlightLifetime);
  auto zip = tools::CreateZipFile(listing, run.shop_type);
  if (!zip) {
    spdlog::error("{}----8-1-Error -ZIP 文件创建失败-: {}", family.zip_tag, zip.error());
    return Finish(run, family, Verdict::Unsent, "");
  }
  const ArchiveFile archive(*zip);
  auto bytes = ReadFileBytes(*zip);
  if (!bytes) {
    spdlog::error("【PublicProduct】-json加解析出错---8-3-Error -无法打开ZIP文件-: {}", bytes.error());
    return Finish(run, family, Verdict::Unsent, "");
  }
  auto response = PostArchive(run, endpoint, *zip, std::move(bytes).value());
  if (!response && response.kind() != ErrorKind::OutcomeUnknown) {
    // Nothing left the program: the row goes back to queued and the queue sends it again later.
    if (Status back = Finish(run, family, Verdict::Unsent, ""); !back) return back;
    run.Progress("[LOCALUP]---数据发布暂时失败,稍后自动重试-group_id=" + run.group_id + "  " + response.error());
    return response.failure();
  }
  if (!response) return Finish(run, family, Verdict::Unknown, UnknownLine(run, "请求未得到回复: " + response.error()));
  spdlog::info("【PublicProduct】-压缩包路径为-10-2-{}", *zip);
  LogReply(family, response->body);
  auto reply = tools::DecodeEnvelope(response->body);
  if (!reply || response->status >= 500) {
    if (family.reply_log == ReplyLog::ShortTag)
      spdlog::error("【PublicProduct】----10-5-comResponse--{}", response->body);
    return Finish(run, family, Verdict::Unknown,
                  UnknownLine(run, "回复无法识别: status " + std::to_string(response->status)));
  }
  if (reply->code != 0) {
    if (!store::NoteFailReason(run.ctx.db, run.task.id, reply->MsgText()))
      spdlog::error("【PublicProduct】-失败原因写入失败-id={}", run.task.id);
    return Finish(run, family, Verdict::Refused,
                  "[LOCALUP]---数据发布失败-group_id=" + run.group_id + "  " + reply->MsgText());
  }
  return Finish(run, family, Verdict::Accepted, AcceptedLine(run));
}

}  // namespace quvix::handlers::listing
