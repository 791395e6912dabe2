#include "ipc/DeciderPool.hpp"

#include <algorithm>

namespace lumereth {

DeciderPool::DeciderPool(Serve serve, Sizing sizing) : serve_(std::move(serve)), sizing_(sizing) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < sizing_.initialThreads; ++i) spawnLocked();
}

DeciderPool::~DeciderPool() {
  std::deque<Waiting> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void DeciderPool::submit(Job job, std::uint64_t now) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(job), now});
  }
  ready_.notify_one();
}

std::optional<std::uint64_t> DeciderPool::maintain(std::uint64_t now) {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  const std::uint64_t growAfter = sizing_.growAfterNanoseconds;
  // One thread per interval at most, so a burst of quick jobs does not add a thread per job.
  const std::uint64_t waitedSince = std::max(queue_.front().since, lastGrowth_);
  if (now >= waitedSince && now - waitedSince >= growAfter && threads_.size() < sizing_.maximumThreads) {
    spawnLocked();
    lastGrowth_ = now;
    return now + growAfter;
  }
  return waitedSince + growAfter;
}

std::size_t DeciderPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void DeciderPool::spawnLocked() { threads_.emplace_back([this] { work(); }); }

void DeciderPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Job job = std::move(queue_.front().job);
    queue_.pop_front();
    lock.unlock();
    serve_(job);
    job.connection.reset();
    lock.lock();
  }
}

}  // namespace lumereth
