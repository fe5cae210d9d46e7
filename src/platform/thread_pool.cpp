// The growing request pool: threads start on demand, up to the cap.
#include "platform/thread_pool.h"

#include <system_error>

#include <spdlog/spdlog.h>

namespace quvix::platform {

namespace {
// Queues jobs for workers started on demand, and hands a job to the reserve thread when a worker
// is needed but cannot start. One mutex guards both queues, the idle count and the thread list;
// jobs run with it released. Shutdown raises a flag, and the threads leave once their queue is
// empty.
thread_local bool refusing = false;
}  // namespace

bool GrowingThreadPool::RefusingThisRequest() { return refusing; }

bool GrowingThreadPool::TryStartWorker() {
  try {
    // Started before the worker, so that it can already answer when the worker's own start fails.
    if (!reserve_.joinable()) reserve_ = start_thread_([this] { Refuse(); });
    threads_.push_back(start_thread_([this] { Work(); }));
    return true;
  } catch (const std::system_error& e) {
    spdlog::error("[LocalServer] 无法启动请求线程: {}", e.what());
    return false;
  }
}

void GrowingThreadPool::enqueue(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  // Queued jobs already claim idle workers, which count as idle until they wake: with 2 idle and 2
  // queued, a third job needs a new thread.
  const bool needs_thread = idle_ <= jobs_.size() && threads_.size() < max_threads_;
  if (needs_thread && !TryStartWorker() && idle_ <= jobs_.size() && reserve_.joinable()) {
    refused_.push_back(std::move(job));
    wake_reserve_.notify_one();
    return;
  }
  jobs_.push_back(std::move(job));
  wake_.notify_one();
}

void GrowingThreadPool::shutdown() {
  std::vector<std::thread> threads;
  std::thread reserve;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Taken out under the lock but joined outside it, since workers need the mutex to finish. A
    // second call finds nothing to join.
    threads.swap(threads_);
    reserve.swap(reserve_);
  }
  wake_.notify_all();
  wake_reserve_.notify_all();
  for (auto& thread : threads) thread.join();
  if (reserve.joinable()) reserve.join();
}

size_t GrowingThreadPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void GrowingThreadPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping, nothing left to run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void GrowingThreadPool::Refuse() {
  // Thread-local, so only jobs run on this thread see it.
  refusing = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_reserve_.wait(lock, [this] { return stopping_ || !refused_.empty(); });
    if (refused_.empty()) return;
    std::function<void()> job = std::move(refused_.front());
    refused_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace quvix::platform
