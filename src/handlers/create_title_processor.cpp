// Working one title order: loading its job and channel, asking the model, recording the outcome.
#include "handlers/create_title_processor.h"

#include <filesystem>

#include <spdlog/spdlog.h>

#include "models/payloads.h"
#include "sse/progress.h"
#include "tools/ai_clients/photo_clients.h"
#include "tools/ai_clients/photo_prep.h"
#include "tools/ai_clients/text_client.h"
#include "tools/title_jobs.h"

namespace quvix::handlers {

namespace {

constexpr const char* kIncomplete = "配置不完整，请检查API密钥、模型和提示词设置";

}  // namespace

Result<CreateTitleProcessor::Order> CreateTitleProcessor::LoadOrder(int64_t id) const {
  auto rows = ctx_.db.Query(
      "SELECT id, title_cn, channel_id, guid, ratio, image_name, xinghao FROM fa_title_order WHERE id = ? LIMIT 1", {id});
  if (!rows) return Fail(rows.error());
  if (rows->empty()) return Fail("订单不存在");
  const platform::Row& r = rows->front();
  return Order{r.Int("id"), r.Text("title_cn"), r.Int("channel_id"), r.Text("guid"), r.Double("ratio"), r.Text("image_name"),
               r.Text("xinghao")};
}

Result<CreateTitleProcessor::Job> CreateTitleProcessor::LoadJob(const std::string& guid) const {
  auto rows = ctx_.db.Query(
      "SELECT prompt, qianzhui_cn, houzhui_cn, qianzhui_en, houzhui_en, localpath FROM fa_temp_order_mb WHERE guid = ? "
      "ORDER BY id LIMIT 1",
      {guid});
  if (!rows) return Fail("读取任务设置出错: " + rows.error());
  if (rows->empty()) return Fail("未找到任务提示词设置");
  const platform::Row& r = rows->front();
  return Job{{r.Text("prompt"), r.Text("qianzhui_cn"), r.Text("houzhui_cn"), r.Text("qianzhui_en"), r.Text("houzhui_en")},
             r.Text("localpath")};
}

Result<std::string> CreateTitleProcessor::TextTitle(const Order& order, const Job& job,
                                                    const tools::AiChannel& channel) const {
  const std::string prompt = tools::ai::BuildTitlePrompt(job.prompt, order.title_cn);
  return tools::ai::GenerateText(ctx_.settings, channel.ptname,
                                 {channel.apikey, channel.modelname, prompt, order.ratio});
}

Result<std::string> CreateTitleProcessor::PhotoTitle(const Order& order, const Job& job,
                                                     const tools::AiChannel& channel) const {
  const std::string prompt = tools::ai::BuildTitlePrompt(job.prompt, "");
  const std::filesystem::path photo = std::filesystem::path(job.localpath) / order.image_name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(photo, ec)) {
    spdlog::error("[CreateTitle_image]-------5-1--出错---图片不存在-{}", photo.string());
    return Fail("图片不存在: " + photo.string());
  }
  auto prepared = tools::ai::resizeImageTo200x200(job.localpath, order.image_name);
  if (!prepared) {
    spdlog::error("[CreateTitle_image] 图片处理失败 {}: {}", photo.string(), prepared.error());
    return Fail(prepared.error());
  }
  const tools::ai::PhotoRequest request{channel.apikey, channel.modelname, prompt, std::move(prepared).value()};
  if (channel.ptlx == tools::kPlatformArk) return tools::ai::AskArk(ctx_.settings, request);
  if (channel.ptlx == tools::kPlatformOpenAiCompat) return tools::ai::AskOpenAiCompat(ctx_.settings, request);
  return Fail("该平台不支持图生标题: " + channel.ptname);
}

Result<std::string> CreateTitleProcessor::Title(const Order& order, bool from_text) const {
  auto job = LoadJob(order.guid);
  if (!job) return Fail(job.error());
  auto channel = tools::LoadChannelWithKey(ctx_, order.channel_id);
  if (!channel) return Fail(channel.error());
  if (channel->apikey.empty() || job->prompt.prompt.empty()) return Fail(kIncomplete);
  return from_text ? TextTitle(order, *job, *channel) : PhotoTitle(order, *job, *channel);
}

void CreateTitleProcessor::Finish(const Order& order, const Result<std::string>& title) const {
  int status = tools::kOrderDone;
  std::string stored, reason;
  if (!title) {
    reason = title.error();
    stored = reason;
  } else if (title->empty()) {
    reason = "模型返回内容为空";
    stored = reason;
  } else if (title->size() >= kTitleByteLimit) {
    reason = "标题超过" + std::to_string(kTitleByteLimit - 1) + "字节";
    stored = *title;
  } else {
    stored = *title;
  }
  if (!reason.empty()) {
    status = tools::kOrderFailed;
    spdlog::warn("标题优化失败: 订单{} {}", order.id, reason);
    sse::PushProgress(ctx_.kv, "[AITITLE]标题生成失败 型号" + order.xinghao + ": " + reason);
  }
  auto updated = ctx_.db.Update(
      "fa_title_order",
      {{"status", int64_t{status}}, {"title_cn_end", stored}, {"fail_reason", reason},
       {"update_time", static_cast<int64_t>(ctx_.clock.Now())}},
      "id = ?", {order.id});
  if (!updated) spdlog::error("[CreateTitle] 订单{} 写入结果失败: {}", order.id, updated.error());
}

Status CreateTitleProcessor::ProcessTask(const platform::queue::Task& task) const {
  auto payload = models::DecodeTxtTitlePayload(task.payload);
  if (!payload) {
    spdlog::warn("[CreateTitle] 任务内容无法解析: {}", payload.error());
    return {};
  }
  const bool from_text = payload->msgtype == models::kTitleFromText;
  if (!from_text && payload->msgtype != models::kTitleFromImage) return {};
  auto order = LoadOrder(payload->id);
  if (!order) {
    spdlog::info("[CreateTitle] 订单{} 读取失败: {}", payload->id, order.error());
    return {};
  }
  // Once the order is known, whatever stops it is recorded in it: nothing stays waiting unseen.
  Finish(*order, Title(*order, from_text));
  return {};
}

}  // namespace quvix::handlers
