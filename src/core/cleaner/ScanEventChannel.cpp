#include "core/cleaner/ScanEventChannel.hpp"

namespace lumereth {

void ScanEventChannel::push(CleanupScanEvent event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  changed_.notify_all();
}

void ScanEventChannel::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

std::optional<CleanupScanEvent> ScanEventChannel::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return finished_ || !events_.empty(); });
  if (events_.empty()) return std::nullopt;
  CleanupScanEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

bool ScanEventChannel::ready(double seconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return finished_ || !events_.empty(); });
}

}  // namespace lumereth
