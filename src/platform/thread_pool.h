#pragma once
// The local server's request threads, started as requests come rather than all at start-up:
// thirty-two idle threads cost a start a quarter of its time and the idle program memory.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace quvix::platform {

// Runs each job on an idle thread, starting a new one while fewer than `max_threads` exist;
// past that, jobs wait their turn. Threads, once started, stay until shutdown.
//
// When the system refuses a new thread and none is idle, the job goes to a reserve thread started
// with the first worker, which runs it with RefusingThisRequest() true: the server answers 503
// at once instead of the process ending or the request waiting for ever.
class GrowingThreadPool : public httplib::TaskQueue {
 public:
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  explicit GrowingThreadPool(size_t max_threads, ThreadStarter start_thread = StartThread)
      : max_threads_(max_threads == 0 ? 1 : max_threads), start_thread_(std::move(start_thread)) {}
  ~GrowingThreadPool() override { shutdown(); }
  GrowingThreadPool(const GrowingThreadPool&) = delete;
  GrowingThreadPool& operator=(const GrowingThreadPool&) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs what is queued, then joins every thread.
  void shutdown() override;
  // Worker threads (the reserve thread not counted).
  size_t thread_count() const;

  // True on the reserve thread: the request it runs is to be refused with 503.
  static bool RefusingThisRequest();

 private:
  static std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }
  // Under the lock: a new worker (and the reserve beside the first); false when the system refused.
  bool TryStartWorker();
  void Work();
  void Refuse();

  const size_t max_threads_;
  const ThreadStarter start_thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable wake_reserve_;
  std::deque<std::function<void()>> jobs_;
  std::deque<std::function<void()>> refused_;
  std::vector<std::thread> threads_;
  std::thread reserve_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace quvix::platform
