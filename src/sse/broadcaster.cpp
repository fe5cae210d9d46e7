// Once a second: up to 20 progress lines from sse_list as a gamelog event, and one counter message
// from sse_queue_list as a chatlog event, to every open stream.
#include "sse/broadcaster.h"

#include <ctime>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

namespace quvix::sse {

namespace {

// The non-empty lines taken this cycle.
std::vector<std::string> TakeProgressLines(platform::Kv& kv) {
  std::vector<std::string> lines;
  auto taken = kv.Command({"LPOP", kProgressList, std::to_string(Broadcaster::kLinesPerCycle)});
  if (!taken) {
    spdlog::warn("[SSE] 读取 {} 失败: {}", kProgressList, taken.error());
    return lines;
  }
  for (const auto& entry : taken->elements)
    if (!entry.str.empty()) lines.push_back(entry.str);
  return lines;
}

std::string JsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Lines as a gamelog event carries them: a JSON array, or "" when there are none.
std::string LinesEventData(const std::vector<std::string>& lines) {
  return lines.empty() ? std::string() : JsonText(lines);
}

// The broadcast lines, stamped, onto the recent list, which keeps only its newest entries.
void KeepRecent(platform::Kv& kv, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::vector<std::string> push = {"RPUSH", kRecentLines};
  for (const auto& line : lines) push.push_back(JsonText({{"time", now}, {"line", line}}));
  auto kept = kv.Command(push);
  if (kept) kept = kv.Command({"LTRIM", kRecentLines, std::to_string(-kRecentLinesKept), "-1"});
  if (!kept) spdlog::warn("[SSE] 保存最近日志失败: {}", kept.error());
}

std::string TakeCounterMessage(platform::Kv& kv) {
  auto taken = kv.LPop(kCounterList);
  if (!taken) {
    spdlog::warn("[SSE] 读取 {} 失败: {}", kCounterList, taken.error());
    return {};
  }
  return taken->value_or("");
}

}  // namespace

void Broadcaster::RunCycle() {
  const std::vector<std::string> lines = TakeProgressLines(kv_);
  KeepRecent(kv_, lines);
  hub_.Broadcast(FormatEvent("gamelog", "/sysenv/gamelog", LinesEventData(lines)));
  hub_.Broadcast(FormatEvent("chatlog", "/sysenv/chatlog", TakeCounterMessage(kv_)));
}

void Broadcaster::Start() {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      RunCycle();
      lock.lock();
      wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
    }
  });
}

void Broadcaster::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace quvix::sse
