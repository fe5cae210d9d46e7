// Once a second: up to 20 progress lines from sse_list as a gamelog event, and one counter message
// from sse_queue_list as a chatlog event, to every open stream.
#include "sse/broadcaster.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace quvix::sse {

namespace {

// The lines taken this cycle as a JSON array, or "" when none was left after dropping empty ones.
std::string TakeProgressLines(platform::Kv& kv) {
  auto taken = kv.Command({"LPOP", kProgressList, std::to_string(Broadcaster::kLinesPerCycle)});
  if (!taken) {
    spdlog::warn("[SSE] 读取 {} 失败: {}", kProgressList, taken.error());
    return {};
  }
  nlohmann::json lines = nlohmann::json::array();
  for (const auto& entry : taken->elements)
    if (!entry.str.empty()) lines.push_back(entry.str);
  return lines.empty() ? std::string() : lines.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
  hub_.Broadcast(FormatEvent("gamelog", "/sysenv/gamelog", TakeProgressLines(kv_)));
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
