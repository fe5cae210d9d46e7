#pragma once
// Once a second: up to 20 progress lines from sse_list as a gamelog event, and one counter
// message from sse_queue_list as a chatlog event, to every open stream.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kv.h"
#include "sse/event_hub.h"

namespace quvix::sse {

inline constexpr const char* kProgressList = "sse_list";
inline constexpr const char* kCounterList = "sse_queue_list";
// The latest broadcast lines, each a JSON {"time": Unix seconds, "line": text}, so a page opened
// later (or reloaded) can show what it missed.
inline constexpr const char* kRecentLines = "SSE_RECENT_LINES";
inline constexpr int kRecentLinesKept = 600;

class Broadcaster {
 public:
  static constexpr int kLinesPerCycle = 20;

  Broadcaster(platform::Kv& kv, EventHub& hub) : kv_(kv), hub_(hub) {}
  ~Broadcaster() { Stop(); }

  void Start();
  void Stop();
  // One cycle, without the pause (tests drive it directly).
  void RunCycle();

 private:
  platform::Kv& kv_;
  EventHub& hub_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace quvix::sse
