// The upload_image processor: photos of a local-upload batch (a few taken together) to the shop's
// image host, each one's address and size into its image task, and the group's publish task queued
// once its last photo is in.
#include "handlers/upload_img_processor.h"

#include <filesystem>

#include <spdlog/spdlog.h>

#include "command/clock.h"
#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "models/local_upload.h"
#include "models/payloads.h"
#include "platform/image.h"
#include "platform/log.h"
#include "platform/queue/client.h"
#include "sse/broadcaster.h"
#include "sse/progress.h"
#include "store/photo_store.h"
#include "store/product_store.h"
#include "tasks/enqueue.h"
#include "tasks/enqueue_options.h"
#include "tools/aggregate_image_host.h"
#include "tools/album_upload.h"
#include "tools/batch_photo.h"
#include "tools/object_storage.h"
#include "tools/photo_files.h"
#include "tools/shop_accounts.h"

namespace quvix::handlers {

namespace {

constexpr int64_t kPublishLockSeconds = 30;

// Deletes the publish lock however the publishing step ends.
class LockRelease {
 public:
  LockRelease(platform::Kv& kv, std::string key) : kv_(kv), key_(std::move(key)) {}
  ~LockRelease() {
    if (auto deleted = kv_.Del(key_); !deleted) spdlog::error("【UploadImg】释放分布式锁失败: {}", deleted.error());
  }
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;

 private:
  platform::Kv& kv_;
  std::string key_;
};

// The storage account to use: the shop's own, or the configured defaults when any of address,
// access key and secret key is missing.
struct StorageChoice {
  std::string image_url;
  tools::StorageAccount account;
};

bool Incomplete(const StorageChoice& c) {
  return c.image_url.empty() || c.account.access_key.empty() || c.account.secret_key.empty();
}

StorageChoice ChooseStorage(const models::CommonIni& ini, const command::AppSettings& settings) {
  StorageChoice own{ini.qiniu_imageurl, {ini.qiniu_appkey, ini.qiniu_appsecret, ini.qiniu_bucketname}};
  if (own.account.bucket.empty()) own.account.bucket = settings.default_bucket;
  if (!Incomplete(own)) return own;
  spdlog::info("【UploadImg】七牛云本地配置为空,使用默认配置");
  return {settings.default_image_url, {settings.default_app_key, settings.default_app_secret, settings.default_bucket}};
}

// The queue may deliver a task again after a crash; its photo and token are counted only once,
// else the group's count would pass its total and the product would never be published. Short of
// the total nothing is left for the task: its permit (the last key) lets the queue end it.
platform::Script count_once(R"(
if redis.call('SADD', KEYS[2], ARGV[2]) == 1 then redis.call('HINCRBY', KEYS[1], ARGV[1], 1) end
redis.call('EXPIRE', KEYS[1], ARGV[3])
redis.call('EXPIRE', KEYS[2], ARGV[3])
redis.call('RPUSH', KEYS[3], ARGV[4])
local counted = tonumber(redis.call('HGET', KEYS[1], ARGV[1]) or '0')
if counted < tonumber(ARGV[5]) then redis.call('SET', KEYS[#KEYS], '1', 'PX', 60000) end
return counted)");

// Photos go to the ERP's own album unless the shop chose a third-party host.
bool UsesAlbum(const models::CommonIni& ini) { return ini.use_qiniu_cos != 1; }

// The photo's file as its row names it, whatever the queued task says; a file that fails the batch
// photo check never leaves the machine.
Result<tools::CheckedPhoto> PhotoFile(const models::ImageTask& image) {
  auto file = tools::CheckedBatchPhoto(image);
  if (!file) return file.kind() == ErrorKind::NotFound ? file.failure() : Fail(file.error() + ",不上传");
  return file;
}

}  // namespace

Status UploadImgProcessor::ProcessTask(const platform::queue::Task& task) const {
  return platform::queue::FinishHere(ctx_.kv, Process(task));
}

platform::queue::Outcome UploadImgProcessor::Process(const platform::queue::Task& task) const {
  return std::move(ProcessBatch(std::span(&task, 1)).front());
}

std::vector<platform::queue::Outcome> UploadImgProcessor::ProcessBatch(
    std::span<const platform::queue::Task> tasks) const {
  std::vector<platform::queue::Outcome> outcomes(tasks.size(), Status::Ok());
  std::vector<UploadJob> jobs;
  std::vector<size_t> task_of;  // the task each job is for
  for (size_t i = 0; i < tasks.size(); ++i)
    if (auto job = JobOf(tasks[i])) {
      jobs.push_back(std::move(*job));
      task_of.push_back(i);
    }
  if (jobs.empty()) return outcomes;

  auto lookup = SendStampAndTokenLookups(jobs);
  std::vector<store::PhotoOfGroup> asked;
  for (const UploadJob& job : jobs) asked.push_back({job.image_id, job.shop_id, job.quote_id, job.group_id});
  auto rows = store::FindPhotosInGroups(ctx_.db, asked);
  const std::vector<Result<std::string>> tokens = TokensFrom(lookup, jobs.size());

  std::vector<size_t> stored_jobs;
  std::vector<Stored> stored;
  for (size_t j = 0; j < jobs.size(); ++j) {
    using Row = Result<std::optional<store::PhotoInGroup>>;
    const Row row = rows ? Row((*rows)[j]) : Row(rows.failure());
    auto done = UploadOne(jobs[j], tokens[j], row);
    if (auto* outcome = std::get_if<platform::queue::Outcome>(&done)) {
      outcomes[task_of[j]] = std::move(*outcome);
      continue;
    }
    stored_jobs.push_back(j);
    stored.push_back(std::get<Stored>(std::move(done)));
  }
  if (stored.empty()) return outcomes;

  // Rows first, then the counts: whoever reaches the group's total finds every photo's address stored.
  std::vector<store::UploadedPhoto> uploaded;
  for (size_t k = 0; k < stored.size(); ++k)
    uploaded.push_back({jobs[stored_jobs[k]].image_id, stored[k].address, jobs[stored_jobs[k]].image_size});
  const Status marked = store::MarkPhotosUploaded(ctx_.db, uploaded);
  for (size_t k = 0; k < stored.size(); ++k) {
    const UploadJob& job = jobs[stored_jobs[k]];
    outcomes[task_of[stored_jobs[k]]] =
        marked ? CountStored(job, stored[k].announcement)
               : platform::queue::Outcome(Failed(job, tools::Transient("更新图片任务失败: " + marked.error())));
  }
  return outcomes;
}

std::optional<UploadImgProcessor::UploadJob> UploadImgProcessor::JobOf(const platform::queue::Task& task) const {
  auto payload = models::DecodeUploadImgPayload(task.payload);
  if (!payload) {
    spdlog::error("【UploadImg】任务数据无法解析: {} {}", payload.error(), task.payload);
    return std::nullopt;
  }
  UploadJob job;
  job.shop_id = payload->shop_id;
  job.quote_id = payload->quote_id;
  job.group_id = payload->group_id;
  job.image_id = payload->id;
  job.file_name = payload->image_name;
  job.guid = payload->guid;
  job.batch_date = command::BatchDateKey(payload->batch_date, ctx_.clock);
  job.retries_left = task.retried < task.retry_limit;
  return job;
}

std::variant<platform::queue::Outcome, UploadImgProcessor::Stored> UploadImgProcessor::UploadOne(
    UploadJob& job, const Result<std::string>& token, const Result<std::optional<store::PhotoInGroup>>& row) const {
  if (!token) return Failed(job, tools::Transient("读取上传令牌失败: " + token.error()));
  if (*token != job.guid) {
    spdlog::info("【UploadImg】-uuid 不是最新的,不再处理---2-2--id={}----redis_uuid={}--recv_uuid", job.image_id,
                 *token);
    return Status::Ok();
  }
  if (!row) return Failed(job, tools::Transient("读取图片任务失败: " + row.error()));
  if (!row->has_value()) return Status::Ok();
  const models::ImageTask& image = (*row)->photo;
  if (image.valid == 0) return Status::Ok();
  job.model_number = image.xinghaostr;
  job.group_total = (*row)->group_total;
  auto file = PhotoFile(image);
  if (!file) {
    spdlog::error("【UploadImg】-----------1-2---{}------{}", file.error(), tools::BatchPhotoPath(image).string());
    return Failed(job, tools::Refused(file.error()));
  }
  job.file_path = file->path.string();
  job.image_size = tools::GetImageSize(file->bytes, file->path);

  auto ini = command::GetCommonIni(ctx_, std::to_string(job.shop_id));
  if (!ini && command::IsRecordReadFailure(ini.failure()))
    return Failed(job, tools::Transient("读取上传设置失败: " + ini.error()));
  if (!ini) {
    spdlog::error("【UploadImg】读取上传设置失败: {}", ini.error());
    return Status::Ok();
  }
  job.draft_mode = ini->save_to_draft == 1;
  job.to_album = UsesAlbum(*ini);

  Upload stored = UploadTo(job, *ini, {file->path.filename().string(), std::move(file->bytes)});
  if (!stored) return Failed(job, stored.failure());
  if (!stored->has_value()) return Status::Ok();
  return std::move(**stored);
}

// One stamp for the batch, and each photo's token.
Result<platform::KvSent> UploadImgProcessor::SendStampAndTokenLookups(const std::vector<UploadJob>& jobs) const {
  std::vector<std::vector<std::string>> commands{
      {"HSET", command::kCommonIniHash, "last_run_time", command::LocalDateTime(ctx_.clock.Now())}};
  for (const UploadJob& job : jobs)
    commands.push_back({"HGET", command::ImgUploadUuidHash(job.batch_date, job.shop_id), std::to_string(job.image_id)});
  return ctx_.kv.Send(commands);
}

std::vector<Result<std::string>> UploadImgProcessor::TokensFrom(Result<platform::KvSent>& sent, size_t photos) {
  auto replies = sent ? sent->Replies() : Result<std::vector<Result<platform::Reply>>>(sent.failure());
  if (!replies) return std::vector<Result<std::string>>(photos, replies.failure());
  if (!(*replies)[0]) spdlog::error("【UploadImg】写入 last_run_time 失败: {}", (*replies)[0].error());
  std::vector<Result<std::string>> tokens;
  for (size_t i = 1; i <= photos; ++i) {
    const Result<platform::Reply>& token = (*replies)[i];
    if (!token) tokens.emplace_back(token.failure());
    else tokens.emplace_back(token->is_nil() ? std::string() : token->str);
  }
  return tokens;
}

UploadImgProcessor::Upload UploadImgProcessor::UploadTo(const UploadJob& job, const models::CommonIni& ini,
                                                        tools::PhotoToSend photo) const {
  if (UsesAlbum(ini)) return doUpload_Dianxiaomi(job, std::move(photo.bytes));
  if (ini.gallery_type == "2") return doUpload_JuheCos(job, ini, std::move(photo));
  return doUpload_QiniuCos(job, ini, std::move(photo));
}

Status UploadImgProcessor::Failed(const UploadJob& job, const tools::HostFailure& failure) const {
  if (failure.transient && job.retries_left) {
    spdlog::warn("【UploadImg】图片任务 {} 暂时上传失败,稍后重试: {}", job.image_id, failure.message);
    return Error{failure.message};
  }
  spdlog::error("【UploadImg】图片任务 {} 上传失败: {}", job.image_id, failure.message);
  sse::PushProgress(ctx_.kv, "[LOCALUP]---图片上传失败,请在失败列表重新发布--型号:" + job.model_number +
                                 "--图片:" + job.file_name + "---" + failure.message);
  // A row that cannot be written leaves the task to the queue's archive rather than lost.
  return MarkFailed(job);
}

UploadImgProcessor::Upload UploadImgProcessor::doUpload_QiniuCos(const UploadJob& job, const models::CommonIni& ini,
                                                                 tools::PhotoToSend photo) const {
  const StorageChoice storage = ChooseStorage(ini, ctx_.settings);
  if (Incomplete(storage)) {
    spdlog::error("---七牛云上传云端为空---------");
    return std::optional<Stored>();
  }
  spdlog::info("【UploadImg】七牛云配置: imageurl={} bucket={} accessKey={}", storage.image_url, storage.account.bucket,
               platform::MaskSecret(storage.account.access_key));

  const std::string key =
      job.batch_date + "/" + std::to_string(job.shop_id) + "/" + job.model_number + "/" + job.file_name;
  auto stored = tools::PutObject(ctx_.settings.endpoints.qiniu_upload, ctx_.settings.http, storage.account, key,
                                 std::move(photo));
  if (!stored) {
    sse::PushProgress(ctx_.kv, "[LOCALUP]---七牛云上传图片失败--6---" + stored.error());
    return stored.failure();
  }
  if (stored->already_there)
    sse::PushProgress(ctx_.kv, "[LOCALUP]---七牛云上传图片 文件已存在--6---" + *stored->already_there);
  return std::optional<Stored>({"/" + key, "[LOCALUP]" + job.file_path + "第三方图库上传成功"});
}

UploadImgProcessor::Upload UploadImgProcessor::doUpload_Dianxiaomi(const UploadJob& job, std::string photo) const {
  tools::ShopLookup shop = tools::LoadShopWithCookie(ctx_, job.shop_id);
  if (!shop.db_error.empty()) return tools::Transient("读取店铺失败: " + shop.db_error);
  if (!shop.cookie_error.empty()) return tools::Refused("店铺cookie无法读取: " + shop.cookie_error);
  if (!shop.shop) return std::optional<Stored>();
  const std::string& cookie = shop.shop->cookie;

  auto sign_body = tools::getImageSign(ctx_.settings, cookie, job.quote_id, job.file_path);
  if (!sign_body) {
    sse::PushProgress(ctx_.kv, "[LOCALUP]---上传图片失败--1---" + sign_body.error());
    return tools::Transient(sign_body.error());
  }
  auto sign = tools::DecodeSignResponse(*sign_body);
  if (!sign) {
    sse::PushProgress(ctx_.kv, "[LOCALUP]---上传图片失败--2---" + sign.error());
    return tools::Transient(sign.error());
  }
  if (sign->code != 0) {
    spdlog::error("【UploadImg】获取上传签名失败 code={} msg={}", sign->code, sign->msg);
    return tools::Refused("获取上传签名失败 code=" + std::to_string(sign->code) + " " + sign->msg);
  }
  const size_t photo_size = photo.size();
  if (auto put = tools::uplodImage(ctx_.settings, sign->fileId, sign->sign, std::move(photo)); !put) {
    spdlog::error("【UploadImg】上传图片到相册失败: {}", put.error());
    sse::PushProgress(ctx_.kv, "[LOCALUP]---上传图片失败--6---");
    return put.failure();
  }
  if (auto verified = tools::verifyimage(ctx_.settings, cookie, sign->fileId, job.file_name, photo_size); !verified) {
    spdlog::error("【UploadImg】相册图片确认失败: {}", verified.error());
    return verified.failure();
  }
  return std::optional<Stored>({sign->fileId, "[LOCALUP]" + job.file_path + "图片上传成功"});
}

UploadImgProcessor::Upload UploadImgProcessor::doUpload_JuheCos(const UploadJob& job, const models::CommonIni& ini,
                                                                tools::PhotoToSend photo) const {
  const std::string token = ini.qiniu_appkey.empty() ? ctx_.settings.default_app_key : ini.qiniu_appkey;
  if (token.empty()) {
    spdlog::error("---聚合图床本地 token配置为空-----accessKey={}--", token);
    return std::optional<Stored>();
  }
  auto reply = tools::UploadToAggregateHost(ctx_.settings.endpoints.juhe, ctx_.settings.http, token, std::move(photo));
  if (!reply) {
    spdlog::error("【UploadImg】聚合图床上传失败: {}", reply.error());
    return reply.failure();
  }
  if (reply->err != 0) {
    spdlog::error("【UploadImg】聚合图床上传失败: err={} msg={}", reply->err, reply->msg);
    return tools::Refused("聚合图床上传失败: err=" + std::to_string(reply->err) + " " + reply->msg);
  }
  return std::optional<Stored>({reply->url, "[LOCALUP]" + job.file_path + "第三方聚合图库上传成功"});
}

Status UploadImgProcessor::MarkFailed(const UploadJob& job) const {
  Status updated = store::MarkPhotoFailed(ctx_.db, job.image_id);
  if (!updated) {
    spdlog::error("【UploadImg】更新图片任务失败: {}", updated.error());
    return Prefixed("更新图片任务失败: ", updated.failure());
  }
  return Status::Ok();
}

platform::queue::Outcome UploadImgProcessor::CountStored(const UploadJob& job, const std::string& announcement) const {
  const std::string& date = job.batch_date;
  platform::queue::FinishingStep step{
      &count_once,
      {{command::UploadGoodsHash(date, job.shop_id), command::UploadCountedSet(date, job.shop_id),
        std::string(sse::kProgressList)},
       {std::to_string(job.group_id), std::to_string(job.image_id) + ":" + job.guid,
        std::to_string(command::kDayKeyLifetime), announcement, std::to_string(job.group_total)}},
      [this, job](const Result<platform::Reply>& count, bool) {
        if (Status after = AfterCount(job, count); !after) return Failed(job, tools::Transient(after.error()));
        return Status::Ok();
      }};
  return platform::queue::Outcome(std::move(step));
}

Status UploadImgProcessor::AfterCount(const UploadJob& job, const Result<platform::Reply>& count) const {
  if (!count) {
    spdlog::error("获取上传数量失败：{}", count.error());
    return count.failure();
  }
  // The one line a batch writes for every photo that went well; a failure has lines of its own.
  spdlog::info("【UploadImg】图片任务 {} {} 已上传: 组 {} 共 {} 张图片, 已上传 {} 张", job.image_id, job.file_name,
               job.group_id, job.group_total, count->integer);
  if (count->integer != job.group_total) {
    if (job.to_album) spdlog::info("【UploadImg】-----9-5----有图片未上传完成,等待上传-----");
    return Status::Ok();
  }
  return QueuePublish(job);
}

Status UploadImgProcessor::QueuePublish(const UploadJob& job) const {
  const std::string lock_key = command::PublishLock(job.shop_id, job.group_id, job.quote_id);
  auto locked = ctx_.kv.SetNxEx(lock_key, "1", kPublishLockSeconds);
  if (!locked) return Prefixed("获取分布式锁失败: ", locked.failure());
  if (!*locked) {
    spdlog::info("【UploadImg】获取分布式锁失败2--并发有其他协程正在发布该组产品，跳过");
    return Status::Ok();
  }
  LockRelease release(ctx_.kv, lock_key);

  const models::ProductMove queue = models::QueueForPublish(job.draft_mode);
  auto product = store::GroupProductAt(ctx_.db, job.shop_id, job.quote_id, job.group_id, queue.from);
  if (!product) return Prefixed("读取产品任务失败: ", product.failure());
  if (!product->has_value()) return Status::Ok();
  const int64_t product_id = **product;

  // The product is marked before its task exists: a publish worker may take the task at once,
  // and its status gate would drop a product still marked as waiting.
  auto marked = store::MoveProduct(ctx_.db, product_id, queue, store::StampTime::No);
  if (!marked) return Prefixed("更新产品任务失败: ", marked.failure());
  if (!*marked) return Status::Ok();

  platform::queue::Client client(ctx_.kv);
  const models::PublicProductPayload payload{product_id, job.shop_id, job.group_id, job.quote_id, "", ""};
  tasks::EnqueueOutcome queued = tasks::Enqueue(client, payload, tasks::PublicProductOptions());
  if (!queued.ok()) {
    spdlog::error("【UploadImg】插入发布队列出错{}: {}", static_cast<int>(queued.failed), queued.error);
    auto restored = store::MoveProduct(ctx_.db, product_id, {queue.to, queue.from}, store::StampTime::No);
    if (!restored) return Prefixed("更新产品任务失败: ", restored.failure());
    return Status::Ok();
  }
  spdlog::info("【UploadImg】组 {} 图片已全部上传, 发布任务 {} 已加入队列", job.group_id, queued.task_id);
  return Status::Ok();
}

}  // namespace quvix::handlers
