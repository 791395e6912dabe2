#include "ipc/DeciderPool.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace lumereth {

DeciderPool::DeciderPool(Serve serve, Sizing sizing) : shared_(std::make_shared<Shared>()), sizing_(sizing) {
  shared_->serve = std::move(serve);
  std::lock_guard lock(shared_->mutex);
  for (std::size_t i = 0; i < sizing_.initialThreads; ++i) spawnLocked();
}

DeciderPool::~DeciderPool() { stop(); }

bool DeciderPool::stop() {
  std::deque<Waiting> dropped;
  bool abandoned = false;
  {
    std::unique_lock lock(shared_->mutex);
    if (shared_->stopping) return true;
    shared_->stopping = true;
    dropped.swap(shared_->queue);
    shared_->changed.notify_all();
    // A day stands for "no limit" without overflowing the clock's arithmetic.
    const auto limit = std::min<std::chrono::nanoseconds>(sizing_.stopWait, std::chrono::hours(24));
    abandoned = !shared_->changed.wait_for(lock, limit, [this] { return shared_->busy == 0; });
    // Both directions shut: the gate sees the connection close and lets its agent go at once, and
    // the worker's late answer goes nowhere. The worker still owns and closes the descriptor.
    for (int fd : shared_->running) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : threads_) {
    if (abandoned) thread.detach();
    else thread.join();
  }
  return !abandoned;
}

void DeciderPool::submit(Job job, Deadline now) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back({std::move(job), now});
  }
  shared_->changed.notify_all();
}

std::optional<Deadline> DeciderPool::maintain(Deadline now) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->queue.empty()) return std::nullopt;
  const std::chrono::nanoseconds growAfter = sizing_.growAfter;
  // One thread per interval at most, so a burst of quick jobs does not add a thread per job.
  const Deadline waitedSince = std::max(shared_->queue.front().since, lastGrowth_);
  if (now >= waitedSince && now - waitedSince >= growAfter && threads_.size() < sizing_.maximumThreads) {
    spawnLocked();
    lastGrowth_ = now;
    return saturatingDeadline(now, growAfter);
  }
  return saturatingDeadline(waitedSince, growAfter);
}

std::size_t DeciderPool::threadCount() const {
  std::lock_guard lock(shared_->mutex);
  return threads_.size();
}

std::size_t DeciderPool::connectionCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->queue.size() + shared_->busy;
}

void DeciderPool::spawnLocked() { threads_.emplace_back([shared = shared_] { work(shared); }); }

void DeciderPool::work(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->changed.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
    if (shared->stopping) return;
    Job job = std::move(shared->queue.front().job);
    shared->queue.pop_front();
    const int fd = job.connection.get();
    if (fd >= 0) shared->running.insert(fd);
    ++shared->busy;
    lock.unlock();
    shared->serve(job);
    lock.lock();
    // Closed under the lock, so a stop never shuts down a descriptor number that was reused.
    if (fd >= 0) shared->running.erase(fd);
    job.connection.reset();
    --shared->busy;
    shared->changed.notify_all();
  }
}

}  // namespace lumereth
