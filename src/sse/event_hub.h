#pragma once
// Server-sent events: every open stream gets every broadcast frame, in order.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace quvix::sse {

// "event:<name>\nnamespace:<ns>\ndata:<line>\n…\n" — one data line per line of data, one empty
// data line for empty data.
std::string FormatEvent(std::string_view name, std::string_view name_space, std::string_view data);

class EventHub {
 public:
  static constexpr size_t kQueueLimit = 1024;
  // Each open stream holds one of the local server's threads; the rest must stay free for calls.
  static constexpr size_t kStreamLimit = 8;

  explicit EventHub(size_t stream_limit = kStreamLimit) : stream_limit_(stream_limit) {}

  class Subscription {
   public:
    // The next frame, or nullopt after the wait (or once closed).
    std::optional<std::string> Next(std::chrono::milliseconds wait);
    bool closed() const;

   private:
    friend class EventHub;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> frames_;
    bool closed_ = false;
  };

  // nullptr when stream_limit streams are already open.
  std::shared_ptr<Subscription> Subscribe();
  void Unsubscribe(const std::shared_ptr<Subscription>& subscription);
  // A stream that cannot keep up (its queue is full) is dropped; the browser reconnects.
  void Broadcast(const std::string& frame);
  // Ends every stream, e.g. at shutdown.
  void CloseAll();
  size_t size() const;
  size_t stream_limit() const { return stream_limit_; }

 private:
  const size_t stream_limit_;
  mutable std::mutex mutex_;
  std::set<std::shared_ptr<Subscription>> subscriptions_;
};

// GET /subscribe/sysenv (and its CORS pre-flight) on the local server; 503 past the stream limit.
// Who may open it is the local server's guard's business.
void InstallEventStream(httplib::Server& server, EventHub& hub);

}  // namespace quvix::sse
