// One AI image order from photo to saved picture, with the status it ends in.
#include "handlers/create_image_processor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <spdlog/spdlog.h>

#include "tools/ai_channel.h"
#include "models/payloads.h"
#include "platform/image.h"
#include "platform/log.h"
#include "sse/progress.h"
#include "tools/image_clients/image_client.h"
#include "tools/image_jobs.h"

namespace quvix::handlers {

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kMaxPhotoBytes = 30u << 20;
constexpr int kMaxNameTries = 100;

std::string Tagged(std::string_view step, int64_t id, std::string_view detail) {
  return "[AIIMAGE]---" + std::string(step) + "--id=" + std::to_string(id) + "--" + std::string(detail);
}

void Report(platform::Kv& kv, const std::string& line) {
  spdlog::info("{}", line);
  sse::PushProgress(kv, line);
}

// A provider may echo what it was sent: the key never leaves in a line or a log.
std::string Scrubbed(std::string text, const std::string& key) {
  if (key.empty()) return text;
  const std::string masked = platform::MaskSecret(key);
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + masked.size()))
    text.replace(at, key.size(), masked);
  return text;
}

// The seller's own photo inside the job's folder: a regular file (no link), JPEG or PNG.
Result<std::string> ReadPhoto(const std::string& localpath, const std::string& image_name) {
  const fs::path file = fs::path(localpath) / image_name;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(status) || fs::path(image_name).has_parent_path())
    return Fail("图片不存在: " + file.string());
  if (fs::file_size(file, ec) > kMaxPhotoBytes || ec) return Fail("图片过大: " + file.string());
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (platform::PictureKindOf(bytes) == platform::PictureKind::Unknown) return Fail("图片不是 JPEG 或 PNG: " + file.string());
  return bytes;
}

// What the model is told: the job's prompt, then the order's picture text.
std::string Prompt(const std::string& job_prompt, const std::string& picture_text) {
  if (job_prompt.empty()) return picture_text;
  if (picture_text.empty()) return job_prompt;
  return job_prompt + "\n" + picture_text;
}

using Submit = Result<tools::ImageAnswer> (*)(const tools::ProviderAccess&, const tools::ImageRequest&);

Submit SubmitFor(int ptlx) {
  switch (ptlx) {
    case tools::kPlatformArk: return tools::SubmitArkImage;
    case tools::kPlatformOpenAiCompat: return tools::SubmitOpenAiImageEdit;
    default: return nullptr;
  }
}

std::string SafeFilePart(std::string text) {
  for (char& c : text)
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20) c = '_';
  return text;
}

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
      if (errno == EEXIST) continue;
      return Fail("无法保存图片 " + file.string() + ": " + std::strerror(errno));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
    if (std::fclose(out.release()) != 0 || !written) {
      fs::remove(file, ec);
      return Fail("无法保存图片 " + file.string());
    }
    return file;
  }
  return Fail("结果文件名已被占用: " + (folder / stem).string());
}

}  // namespace

Status CreateImageProcessor::ProcessTask(const platform::queue::Task& task) const {
  auto payload = models::DecodeAiImagePayload(task.payload);
  if (!payload) {
    spdlog::error("[AIIMAGE]---任务内容无法解析: {}", payload.error());
    return {};
  }
  if (ctx_.cancel.IsRaised()) {
    spdlog::info("{}", Tagged("任务已取消", payload->id, "订单保持待处理"));
    return {};
  }
  auto order = LoadOrder(payload->id);
  if (!order) {
    spdlog::warn("{}", Tagged("读取订单失败", payload->id, order.error()));
    return {};
  }
  if (order->status == kImageDone) {
    spdlog::info("{}", Tagged("订单已完成,跳过", order->id, order->xinghao));
    return {};
  }
  Run(*order);
  return {};
}

Result<CreateImageProcessor::Order> CreateImageProcessor::LoadOrder(int64_t id) const {
  auto rows = ctx_.db.Query(
      "SELECT o.id, o.status, o.goods_title, o.xinghao, o.image_name, o.channel_id, o.width, o.height, j.prompt, "
      "j.localpath FROM fa_image_ai_order o JOIN fa_temp_order_mb j ON j.guid = o.guid WHERE o.id = ? LIMIT 1",
      {id});
  if (!rows) return Error{rows.error()};
  if (rows->empty()) return quvix::Fail("订单或其任务不存在");
  const platform::Row& r = rows->front();
  return Order{r.Int("id"),         static_cast<int>(r.Int("status")), r.Text("goods_title"),
               r.Text("xinghao"),   r.Text("image_name"),              r.Int("channel_id"),
               static_cast<int>(r.Int("width")), static_cast<int>(r.Int("height")), r.Text("prompt"),
               r.Text("localpath")};
}

void CreateImageProcessor::Run(const Order& order) const {
  auto channel = tools::LoadChannelWithKey(ctx_, order.channel_id);
  if (!channel) return EndFailed(order, kImageSubmitFailed, channel.error(), 0, "", "");
  const std::string& key = channel->apikey;
  const Submit submit = SubmitFor(channel->ptlx);
  if (!submit) return EndFailed(order, kImageSubmitFailed, "不支持的生图平台: " + std::to_string(channel->ptlx), 0, "", key);
  if (order.width <= 0 || order.height <= 0)
    return EndFailed(order, kImageSubmitFailed, "图片尺寸无效: " + tools::SizeText(order.width, order.height), 0, "", key);
  auto photo = ReadPhoto(order.localpath, order.image_name);
  if (!photo) return EndFailed(order, kImageSubmitFailed, photo.error(), 0, "", key);

  const int64_t started = ctx_.clock.Now();
  if (auto marked = ctx_.db.Update("fa_image_ai_order", {{"status", int64_t{kImageRunning}}, {"update_time", started}},
                                   "id = ?", {order.id});
      !marked)
    spdlog::warn("{}", Tagged("更新订单状态失败", order.id, marked.error()));
  Report(ctx_.kv, Tagged("开始生图", order.id, order.xinghao));

  const tools::ProviderAccess access{
      channel->ptlx == tools::kPlatformArk ? ctx_.settings.endpoints.ark : ctx_.settings.endpoints.openai_compat, key,
      ctx_.settings.http.connect_s, ctx_.settings.http.total_s};
  const tools::ImageRequest request{channel->modelname, Prompt(order.prompt, order.goods_title), std::move(*photo),
                                    order.image_name,   order.width,                              order.height};
  int query_num = 1;
  auto answer = submit(access, request);
  if (!answer) return EndFailed(order, kImageSubmitFailed, answer.error(), query_num, "", key);

  std::string picture = std::move(answer->picture);
  if (picture.empty()) {
    ++query_num;
    auto fetched = tools::FetchPicture(access, answer->picture_url);
    if (!fetched) return EndFailed(order, kImageFetchFailed, fetched.error(), query_num, answer->request_id, key);
    picture = std::move(*fetched);
  }
  auto size = platform::DecodePicture(picture);
  if (!size) return EndFailed(order, kImageFetchFailed, "图片无法解码: " + size.error(), query_num, answer->request_id, key);
  auto saved = SavePicture(tools::ResultFolder(order.localpath), SafeFilePart(order.xinghao) + "_" + std::to_string(order.id),
                           picture);
  if (!saved) return EndFailed(order, kImageFetchFailed, saved.error(), query_num, answer->request_id, key);

  auto done = ctx_.db.Update("fa_image_ai_order",
                             {{"status", int64_t{kImageDone}},
                              {"title_cn", saved->string()},
                              {"task_id", answer->request_id},
                              {"query_num", int64_t{query_num}},
                              {"update_time", int64_t{ctx_.clock.Now()}}},
                             "id = ?", {order.id});
  if (!done) spdlog::error("{}", Tagged("保存结果失败", order.id, done.error()));
  Report(ctx_.kv, Tagged("生图成功", order.id,
                         saved->string() + " (" + tools::SizeText(size->width, size->height) + ")"));
}

void CreateImageProcessor::EndFailed(const Order& order, int status, const std::string& reason, int query_num,
                                const std::string& task_id, const std::string& key) const {
  const std::string step = status == kImageFetchFailed ? "生图下载失败" : "生图提交失败";
  Report(ctx_.kv, Tagged(step, order.id, Scrubbed(reason, key)));
  auto marked = ctx_.db.Update("fa_image_ai_order",
                               {{"status", int64_t{status}},
                                {"fail_reason", Scrubbed(reason, key)},
                                {"task_id", task_id},
                                {"query_num", int64_t{query_num}},
                                {"update_time", int64_t{ctx_.clock.Now()}}},
                               "id = ?", {order.id});
  if (!marked) spdlog::error("{}", Tagged("更新订单状态失败", order.id, marked.error()));
}

}  // namespace quvix::handlers
