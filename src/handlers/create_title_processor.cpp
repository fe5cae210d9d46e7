// Working one title order: claiming it, loading its job and channel, asking the model once,
// recording the outcome.
#include "handlers/create_title_processor.h"

#include <spdlog/spdlog.h>

#include "models/lifecycle.h"
#include "models/payloads.h"
#include "sse/progress.h"
#include "store/ai_order_store.h"
#include "tools/ai_clients/photo_clients.h"
#include "tools/ai_clients/photo_prep.h"
#include "tools/ai_clients/text_client.h"
#include "tools/ai_clients/title_prompt.h"

namespace quvix::handlers {

namespace {

// Turns one queued title order into a single model request and stores either the title or the
// reason there is none. ProcessTask filters the task and claims the order, Title loads the job and
// channel and asks the text model or goes through PhotoTitle, and Finish alone writes the result.
// Errors travel back as a failed Result instead of being recorded on the spot, so a claim that was
// won ends in Finish. The key is handed from Title to Finish to be removed from error texts.
constexpr const char* kIncomplete = "配置不完整，请检查API密钥、模型和提示词设置";

void Report(const command::Context& ctx, const models::TitleOrder& order, const std::string& what) {
  sse::PushProgress(ctx.kv, "[AITITLE]" + what + " 型号" + order.model_number);
}

}  // namespace

Result<std::string> CreateTitleProcessor::PhotoTitle(const models::TitleOrder& order, const models::AiJob& job,
                                                     const tools::AiChannel& channel) const {
  const std::string prompt = tools::ai::BuildTitlePrompt(job.prompt, "");
  // Resolved first so that a missing photo gets its own log line; the resize below works from the
  // folder and name again, and photo only serves its error message.
  auto photo = tools::ai::JobPhotoFile(job.photo_folder, order.image_name);
  if (!photo) {
    spdlog::error("[CreateTitle_image]-------5-1--出错---图片不存在-{}",
                  (std::filesystem::path(job.photo_folder) / order.image_name).string());
    return photo.failure();
  }
  auto prepared = tools::ai::resizeImageTo200x200(job.photo_folder, order.image_name);
  if (!prepared) {
    spdlog::error("[CreateTitle_image] 图片处理失败 {}: {}", photo->string(), prepared.error());
    return prepared.failure();
  }
  const tools::ai::PhotoRequest request{channel.apikey, channel.modelname, prompt, std::move(prepared).value()};
  // Photo requests are chosen by platform number, text requests in Title by platform name. A
  // platform with neither client fails without a request being sent.
  if (channel.platform == tools::kPlatformArk) return tools::ai::AskArk(ctx_.settings, request);
  if (channel.platform == tools::kPlatformOpenAiCompat) return tools::ai::AskOpenAiCompat(ctx_.settings, request);
  return Fail("该平台不支持图生标题: " + channel.platform_name);
}

Result<std::string> CreateTitleProcessor::Title(const models::TitleOrder& order, bool from_text,
                                                std::string& key) const {
  auto job = store::LoadAiJob(ctx_.db, order.guid);
  if (!job) return Fail("读取任务设置出错: " + job.error());
  if (!*job) return Fail("未找到任务提示词设置");
  auto channel = tools::LoadChannelWithKey(ctx_, order.channel_id);
  if (!channel) return channel.failure();
  // Handed out as soon as the channel is loaded, so that errors from the model call can be
  // scrubbed in Finish. On earlier failures it stays as the caller passed it.
  key = channel->apikey;
  // An incomplete setup ends here, before a photo is prepared or a model asked.
  if (channel->apikey.empty() || (*job)->prompt.text.empty()) return Fail(kIncomplete);
  if (!from_text) return PhotoTitle(order, **job, *channel);
  const std::string prompt = tools::ai::BuildTitlePrompt((*job)->prompt, order.source_title);
  return tools::ai::GenerateText(ctx_.settings, channel->platform_name,
                                 {channel->apikey, channel->modelname, prompt, order.ratio});
}

void CreateTitleProcessor::Finish(AiOrderClaim& claim, const models::TitleOrder& order,
                                  const Result<std::string>& title, const std::string& key) const {
  // stored is what the order will hold; reason doubles as the failure flag, so each failing branch
  // has to fill it.
  std::string stored, reason;
  if (!title) {
    reason = tools::WithoutKey(title.error(), key);
    stored = reason;
  } else if (title->empty()) {
    reason = "模型返回内容为空";
    stored = reason;
  } else if (title->size() >= kTitleByteLimit) {
    // The limit counts bytes, not characters: 83 Chinese characters of 3 bytes each make 249 and
    // pass, 84 make 252 and fail. The title itself is stored rather than the reason, so it can
    // still be shortened by hand.
    reason = "标题超过" + std::to_string(kTitleByteLimit - 1) + "字节";
    stored = *title;
  } else {
    stored = *title;
  }
  const int status = reason.empty() ? models::kAiOrderDone : models::kTitleOrderFailed;
  models::AiOrderOutcome outcome = models::UnfinishedOutcome(reason);
  outcome.result_cn = stored;
  auto recorded = claim.Finish(status, outcome);
  // A write that failed, or an order no longer being generated, sends the seller no line, since
  // the row does not hold this outcome.
  if (!recorded || !*recorded) {
    spdlog::error("[CreateTitle] 订单{} 写入结果失败: {}", order.id, recorded ? "订单已不在生成中" : recorded.error());
    return;
  }
  // Lines follow the row: what the seller is told is what the order holds.
  if (!reason.empty()) {
    spdlog::warn("标题优化失败: 订单{} {}", order.id, reason);
    Report(ctx_, order, "标题生成失败: " + reason);
  }
}

Status CreateTitleProcessor::ProcessTask(const platform::queue::Task& task) const {
  auto payload = models::DecodeTxtTitlePayload(task.payload);
  if (!payload) {
    spdlog::warn("[CreateTitle] 任务内容无法解析: {}", payload.error());
    return {};
  }
  const bool from_text = payload->msgtype == models::kTitleFromText;
  // A message type that is neither text nor image is dropped without a log line, and its order is
  // left unclaimed.
  if (!from_text && payload->msgtype != models::kTitleFromImage) return {};
  // Has to come before the claim: the order then stays unprocessed and can be queued again.
  if (ctx_.cancel.IsRaised(command::WorkKind::Titles)) {
    spdlog::info("[CreateTitle] 任务已取消,订单{}保持未处理", payload->id);
    return {};
  }
  auto order = store::LoadTitleOrder(ctx_.db, payload->id);
  if (!order || !*order) {
    spdlog::info("[CreateTitle] 订单{} 读取失败: {}", payload->id, order ? "订单不存在" : order.error());
    return {};
  }
  AiOrderClaim claim(ctx_, models::AiOrderKind::Title, payload->id, task.id);
  auto taken = claim.Take();
  if (!taken) {
    spdlog::error("[CreateTitle] 订单{} 认领失败: {}", payload->id, taken.error());
    return {};
  }
  // Only Won reaches the model; the other outcomes return here, so a repeated delivery does not
  // ask again.
  switch (*taken) {
    case ClaimOutcome::Won: break;
    case ClaimOutcome::Interrupted:
      spdlog::warn("[CreateTitle] 订单{} {}", payload->id, models::kAiOrderInterruptedReason);
      Report(ctx_, **order, std::string("标题生成中断: ") + models::kAiOrderInterruptedReason);
      return {};
    case ClaimOutcome::RunningElsewhere:
    case ClaimOutcome::Settled:
      spdlog::info("[CreateTitle] 订单{} 已在生成或已结束,不再重复生成", payload->id);
      return {};
  }
  // Lives here because Title fills it and Finish needs it after Title has returned, even with an
  // error.
  std::string key;
  auto title = Title(**order, from_text, key);
  Finish(claim, **order, title, key);
  return {};
}

}  // namespace quvix::handlers
