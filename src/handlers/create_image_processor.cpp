// One AI image order from photo to saved picture, with the status it ends in.
#include "handlers/create_image_processor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <spdlog/spdlog.h>

#include "models/payloads.h"
#include "platform/image.h"
#include "platform/log.h"
#include "sse/progress.h"
#include "store/ai_order_store.h"
#include "tools/ai_channel.h"
#include "tools/ai_clients/photo_prep.h"
#include "tools/image_clients/image_client.h"
#include "tools/image_jobs.h"

namespace quvix::handlers {

namespace {

namespace fs = std::filesystem;

// Takes one queued image order through claim, submission, download and saving, and records how it
// ended. ProcessTask drops tasks that cannot or need not run and claims the order before handing
// it to Run, which does the paid work. Run checks the job, channel, size and photo before it calls
// the service, so a bad setting costs nothing. A failure in Run up to the saved picture leaves
// through EndFailed, a success through the claim's Finish; both write through the same claim
// object, which has to be taken first.
constexpr uintmax_t kMaxPhotoBytes = 30u << 20;
// Bounds the name search in SavePicture: for the stem A_7 it tries A_7.png, A_7_2.png and so on up
// to A_7_100.png, then fails.
constexpr int kMaxNameTries = 100;

std::string Tagged(std::string_view step, int64_t id, std::string_view detail) {
  return "[AIIMAGE]---" + std::string(step) + "--id=" + std::to_string(id) + "--" + std::string(detail);
}

// The same text goes to the log and to the progress feed, so a reason that may contain the key has
// to be scrubbed before it gets here.
void Report(platform::Kv& kv, const std::string& line) {
  spdlog::info("{}", line);
  sse::PushProgress(kv, line);
}

// The seller's own photo inside the job's folder: a regular file (no link), JPEG or PNG.
Result<std::string> ReadPhoto(const std::string& localpath, const std::string& image_name) {
  auto found = tools::ai::JobPhotoFile(localpath, image_name);
  if (!found) return found.failure();
  const fs::path& file = *found;
  std::error_code ec;
  // Checked before the bytes are read into memory. Exactly 31,457,280 bytes (30 * 1,048,576) still
  // pass, one more fails; a file whose size cannot be read fails here too.
  if (fs::file_size(file, ec) > kMaxPhotoBytes || ec) return Fail("图片过大: " + file.string());
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Judged by content, not by extension, so a renamed file of another format stops here before
  // anything is sent.
  if (platform::PictureKindOf(bytes) == platform::PictureKind::Unknown)
    return Fail("图片不是 JPEG 或 PNG: " + file.string());
  return bytes;
}

// What the model is told: the job's prompt, then the order's picture text.
std::string Prompt(const std::string& job_prompt, const std::string& picture_text) {
  // With one part empty the other is returned alone, without a stray newline; with both empty the
  // prompt is empty.
  if (job_prompt.empty()) return picture_text;
  if (picture_text.empty()) return job_prompt;
  return job_prompt + "\n" + picture_text;
}

using Submit = Result<tools::ImageAnswer> (*)(const tools::ProviderAccess&, const tools::ImageRequest&);

// Null means there is no client for the platform, and Run has to test for it before the call. A
// platform added here also needs its endpoint chosen in Run, where whatever is not Ark gets the
// OpenAI-compatible one.
Submit SubmitFor(int platform) {
  switch (platform) {
    case tools::kPlatformArk: return tools::SubmitArkImage;
    case tools::kPlatformOpenAiCompat: return tools::SubmitOpenAiImageEdit;
    default: return nullptr;
  }
}

// Makes a model number usable inside a single file name: separators, reserved characters and
// control bytes become underscores, so A/B:1 gives A_B_1. The unsigned cast matters for UTF-8:
// where char is signed, bytes from 0x80 up would be negative, fall below 0x20 and be replaced.
std::string SafeFilePart(std::string text) {
  for (char& c : text)
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20)
      c = '_';
  return text;
}

// Closes the file if the scope is left before SavePicture releases the handle for its own fclose,
// whose result a deleter could not report.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Saves under a name no file has yet ("wx" creates or fails): a photo or an earlier result is
// never overwritten, whatever already lies in the folder.
Result<fs::path> SavePicture(const fs::path& folder, const std::string& stem, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Fail("无法创建结果文件夹 " + folder.string() + ": " + ec.message());
  const char* extension = platform::PictureKindOf(bytes) == platform::PictureKind::Png ? ".png" : ".jpg";
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const fs::path file = folder / (stem + (n == 1 ? "" : "_" + std::to_string(n)) + extension);
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wbx"));
    if (!out) {
      // Only a taken name moves on to the next number. Another cause, such as a missing
      // permission, is not cured by a new name and ends the search with its own message.
      if (errno == EEXIST) continue;
      return Fail("无法保存图片 " + file.string() + ": " + std::strerror(errno));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
    // fwrite may only have filled the buffer, so a full disk can first show at fclose; both
    // results count. fclose stands first in the condition so that it also runs after a short
    // write, and release() keeps the deleter from closing the file a second time.
    if (std::fclose(out.release()) != 0 || !written) {
      fs::remove(file, ec);
      return Fail("无法保存图片 " + file.string());
    }
    return file;
  }
  return Fail("结果文件名已被占用: " + (folder / stem).string());
}

// The answer's picture is measured by its header first: above a few times the requested size (or
// the absolute cap) it is refused before any pixel is decoded.
Result<platform::ImageSize> CheckAnswerPicture(const std::string& picture, const models::ImageOrder& order) {
  auto declared = platform::PictureSizeOf(picture);
  if (!declared) return Fail("图片无法解码: " + declared.error());
  if (Status fits = platform::CheckPictureSize(*declared, platform::PixelCapFor({order.width, order.height})); !fits)
    return fits.failure();
  // The header only declares a size; decoding shows that the pixels can be read, and the size it
  // yields is the one in the success line.
  auto decoded = platform::DecodePicture(picture);
  if (!decoded) return Fail("图片无法解码: " + decoded.error());
  return decoded;
}

}  // namespace

Status CreateImageProcessor::ProcessTask(const platform::queue::Task& task) const {
  auto payload = models::DecodeAiImagePayload(task.payload);
  if (!payload) {
    spdlog::error("[AIIMAGE]---任务内容无法解析: {}", payload.error());
    return {};
  }
  // Tested before the claim, so a cancelled order is still waiting and can be run later.
  if (ctx_.cancel.IsRaised(command::WorkKind::Images)) {
    spdlog::info("{}", Tagged("任务已取消", payload->id, "订单保持待处理"));
    return {};
  }
  auto order = store::LoadImageOrder(ctx_.db, payload->id);
  if (!order || !*order) {
    spdlog::warn("{}", Tagged("读取订单失败", payload->id, order ? "订单不存在" : order.error()));
    return {};
  }
  AiOrderClaim claim(ctx_, models::AiOrderKind::Image, payload->id, task.id);
  auto taken = claim.Take();
  if (!taken) {
    spdlog::error("{}", Tagged("认领订单失败", payload->id, taken.error()));
    return {};
  }
  // Only a won claim goes on to the service. An interrupted order also gets a progress line, while
  // one that is running or settled is merely logged.
  switch (*taken) {
    case ClaimOutcome::Won: break;
    case ClaimOutcome::Interrupted:
      Report(ctx_.kv, Tagged("生图中断", payload->id, models::kAiOrderInterruptedReason));
      return {};
    case ClaimOutcome::RunningElsewhere:
    case ClaimOutcome::Settled:
      spdlog::info("{}", Tagged("订单已在处理或已结束,跳过", payload->id, (*order)->model_number));
      return {};
  }
  Run(claim, **order);
  return {};
}

void CreateImageProcessor::Run(AiOrderClaim& claim, const models::ImageOrder& order) const {
  auto job = store::LoadAiJob(ctx_.db, order.guid);
  if (!job || !*job)
    return EndFailed(claim, order, kImageSubmitFailed, job ? "订单的任务不存在" : job.error(), 0, "", "");
  auto channel = tools::LoadChannelWithKey(ctx_, order.channel_id);
  if (!channel) return EndFailed(claim, order, kImageSubmitFailed, channel.error(), 0, "", "");
  const std::string& key = channel->apikey;
  const Submit submit = SubmitFor(channel->platform);
  if (!submit)
    return EndFailed(claim, order, kImageSubmitFailed, "不支持的生图平台: " + std::to_string(channel->platform), 0, "",
                     key);
  // Refused before the photo is read and the service is paid; the answer's pixel cap is derived
  // from these two sides as well.
  if (order.width <= 0 || order.height <= 0)
    return EndFailed(claim, order, kImageSubmitFailed, "图片尺寸无效: " + tools::SizeText(order.width, order.height), 0,
                     "", key);
  auto photo = ReadPhoto((*job)->photo_folder, order.image_name);
  if (!photo) return EndFailed(claim, order, kImageSubmitFailed, photo.error(), 0, "", key);
  Report(ctx_.kv, Tagged("开始生图", order.id, order.model_number));

  const tools::ProviderAccess access{
      channel->platform == tools::kPlatformArk ? ctx_.settings.endpoints.ark : ctx_.settings.endpoints.openai_compat,
      key, ctx_.settings.http.connect_s, ctx_.settings.http.total_s};
  // The photo can be tens of megabytes, so its bytes are moved into the request; photo must not be
  // read after this.
  const tools::ImageRequest request{channel->modelname, Prompt((*job)->prompt.text, order.picture_text),
                                    std::move(*photo),  order.image_name,
                                    order.width,        order.height};
  // Counts the requests made for the order: failures before the submission record 0, the
  // submission makes it 1, and a separate download makes it 2.
  int query_num = 1;
  auto answer = submit(access, request);
  if (!answer) return EndFailed(claim, order, kImageSubmitFailed, answer.error(), query_num, "", key);

  std::string picture = std::move(answer->picture);
  // The answer holds either the picture itself or a URL to fetch it from. From here on failures
  // end as fetch failed and keep the request id, because the service has already answered.
  if (picture.empty()) {
    ++query_num;
    auto fetched = tools::FetchPicture(access, answer->picture_url);
    if (!fetched)
      return EndFailed(claim, order, kImageFetchFailed, fetched.error(), query_num, answer->request_id, key);
    picture = std::move(*fetched);
  }
  auto size = CheckAnswerPicture(picture, order);
  if (!size) return EndFailed(claim, order, kImageFetchFailed, size.error(), query_num, answer->request_id, key);
  // The order id keeps orders with the same model number apart: model A/B in order 7 gives the
  // stem A_B_7.
  auto saved = SavePicture(tools::ResultFolder((*job)->photo_folder),
                           SafeFilePart(order.model_number) + "_" + std::to_string(order.id), picture);
  if (!saved) return EndFailed(claim, order, kImageFetchFailed, saved.error(), query_num, answer->request_id, key);

  models::AiOrderOutcome outcome;
  outcome.saved_picture = saved->string();
  outcome.task_id = answer->request_id;
  outcome.query_num = query_num;
  auto done = claim.Finish(kImageDone, outcome);
  if (!done || !*done) {
    spdlog::error("{}", Tagged("保存结果失败", order.id, done ? "订单已不在处理中" : done.error()));
    return;
  }
  // The line follows the row: a picture the list does not show is never announced.
  Report(ctx_.kv,
         Tagged("生图成功", order.id, saved->string() + " (" + tools::SizeText(size->width, size->height) + ")"));
}

void CreateImageProcessor::EndFailed(AiOrderClaim& claim, const models::ImageOrder& order, int status,
                                     const std::string& reason, int query_num, const std::string& task_id,
                                     const std::string& key) const {
  const std::string step = status == kImageFetchFailed ? "生图下载失败" : "生图提交失败";
  // Scrubbed once, before its first use, so the order row and the progress line carry the same
  // text without the key.
  const std::string shown = tools::WithoutKey(reason, key);
  models::AiOrderOutcome outcome = models::UnfinishedOutcome(shown);
  outcome.task_id = task_id;
  outcome.query_num = query_num;
  auto marked = claim.Finish(status, outcome);
  // A row that could not be updated is only logged; the progress line below still gives the reason
  // for the failure.
  if (!marked || !*marked)
    spdlog::error("{}", Tagged("更新订单状态失败", order.id, marked ? "订单已不在处理中" : marked.error()));
  Report(ctx_.kv, Tagged(step, order.id, shown));
}

}  // namespace quvix::handlers
