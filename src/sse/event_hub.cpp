// Server-sent events: every open stream gets every broadcast frame, in order.
#include "sse/event_hub.h"

#include <httplib.h>

namespace quvix::sse {

// Fans event frames out to open HTTP streams. Broadcast copies a frame into the queue of each
// subscription, and that stream's content provider takes it out with Next and writes it to the
// client. The hub's mutex guards the set of subscriptions, while each subscription's own mutex
// guards its frames_ and closed_. Where both are needed the hub's is taken first, an order new
// code must keep to avoid deadlock.
std::string FormatEvent(std::string_view name, std::string_view name_space, std::string_view data) {
  std::string frame = "event:" + std::string(name) + "\nnamespace:" + std::string(name_space) + "\n";
  size_t start = 0;
  // Each line of data needs its own "data:" prefix. For "a\nb" start goes 0, 2, 4 and the loop
  // stops past size 3, giving two lines. Empty data still gives one bare "data:" line, as the body
  // runs before the test.
  do {
    size_t end = data.find('\n', start);
    frame += "data:" +
             std::string(data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)) +
             "\n";
    start = end == std::string_view::npos ? data.size() + 1 : end + 1;
  } while (start <= data.size());
  return frame + "\n";
}

std::optional<std::string> EventHub::Subscription::Next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [this] { return closed_ || !frames_.empty(); });
  // An empty result means either a timeout or a closed subscription, so callers check closed() to
  // tell them apart. Closing also abandons frames still queued.
  if (closed_ || frames_.empty()) return std::nullopt;
  std::string frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

bool EventHub::Subscription::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::shared_ptr<EventHub::Subscription> EventHub::Subscribe() {
  auto subscription = std::make_shared<Subscription>();
  std::lock_guard lock(mutex_);
  // At the limit the caller gets nullptr, which the route answers with 503.
  if (subscriptions_.size() >= stream_limit_) return nullptr;
  subscriptions_.insert(subscription);
  return subscription;
}

void EventHub::Unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  std::lock_guard lock(mutex_);
  subscriptions_.erase(subscription);
}

void EventHub::Broadcast(const std::string& frame) {
  std::lock_guard lock(mutex_);
  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    Subscription& s = **it;
    bool dropped = false;
    {
      std::lock_guard sub_lock(s.mutex_);
      // A reader that has fallen kQueueLimit frames behind is closed instead of losing single
      // frames, so a stream that stays open has no gaps.
      if (s.frames_.size() >= kQueueLimit) {
        s.closed_ = true;
        dropped = true;
      } else {
        s.frames_.push_back(frame);
      }
    }
    // Notified before the erase below, since the set may hold the last reference to s.
    s.ready_.notify_one();
    it = dropped ? subscriptions_.erase(it) : std::next(it);
  }
}

// Wakes readers blocked in Next so their streams end at once. A later Unsubscribe for one of them
// finds nothing to erase.
void EventHub::CloseAll() {
  std::lock_guard lock(mutex_);
  for (const auto& s : subscriptions_) {
    {
      std::lock_guard sub_lock(s->mutex_);
      s->closed_ = true;
    }
    s->ready_.notify_all();
  }
  subscriptions_.clear();
}

size_t EventHub::size() const {
  std::lock_guard lock(mutex_);
  return subscriptions_.size();
}

void InstallEventStream(httplib::Server& server, EventHub& hub) {
  server.Options("/subscribe/sysenv", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Methods", "GET, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
    res.status = 204;
  });
  server.Get("/subscribe/sysenv", [&hub](const httplib::Request&, httplib::Response& res) {
    auto subscription = hub.Subscribe();
    if (!subscription) {
      res.status = 503;
      res.set_content(R"({"status":-1,"message":"进度连接已满（最多 )" + std::to_string(hub.stream_limit()) +
                          R"( 个），请关闭多余的页面后刷新"})",
                      "application/json; charset=utf-8");
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Connection", "keep-alive");
    res.set_header("Access-Control-Allow-Origin", "*");
    // The lambdas share ownership of the subscription, so it outlives its removal from the hub by
    // Broadcast or CloseAll. The hub is held by reference and must outlive the server's streams.
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscription](size_t, httplib::DataSink& sink) {
          if (subscription->closed()) return false;
          if (!sink.is_writable()) return false;
          auto frame = subscription->Next(std::chrono::milliseconds(1000));
          // A timeout with the subscription still open returns true, which keeps the stream alive
          // and lets the checks above run again about once a second.
          if (!frame) return !subscription->closed();
          return sink.write(frame->data(), frame->size());
        },
        [&hub, subscription](bool) { hub.Unsubscribe(subscription); });
  });
}

}  // namespace quvix::sse
