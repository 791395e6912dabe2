// The unbounded queue between a running scan and its reader: the scan never waits for a slow
// reader, and the reader blocks until the next event or the end of the scan.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "core/models/Cleanup.hpp"

namespace lumereth {

class ScanEventChannel {
 public:
  void push(CleanupScanEvent event);
  /// No event follows; a waiting reader wakes.
  void finish();
  /// The next event, or nothing once the scan finished and every event was read.
  std::optional<CleanupScanEvent> next();
  /// Waits up to `seconds` for an event or the end; true when `next` would not block.
  bool ready(double seconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<CleanupScanEvent> events_;
  bool finished_ = false;
};

}  // namespace lumereth
