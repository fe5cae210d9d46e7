// One progress line for the screens: pushed onto sse_list, picked up by the broadcaster.
#include "sse/progress.h"

#include <spdlog/spdlog.h>

#include "sse/broadcaster.h"

namespace quvix::sse {

void PushProgress(platform::Kv& kv, std::string_view line) {
  if (auto pushed = kv.RPush(kProgressList, line); !pushed) spdlog::warn("[SSE] 写入进度失败: {}", pushed.error());
}

}  // namespace quvix::sse
