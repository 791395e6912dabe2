#include "MalformedRequestReport.hpp"

#include <condition_variable>
#include <mutex>
#include <string>

namespace lumereth {

MalformedRequestReport::MalformedRequestReport(std::function<std::uint64_t()> count,
                                               std::function<void(std::string_view)> log, Timing timing) {
  // Read here, not on the thread: whatever is counted once the constructor returns is news.
  const std::uint64_t before = count();
  thread_ = std::jthread([count = std::move(count), log = std::move(log), timing, before](std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::uint64_t reported = before;
    Clock::time_point lastLine = Clock::now() - timing.minimumGap;
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait_for(lock, stop, timing.check, [] { return false; });
      if (stop.stop_requested()) return;
      const std::uint64_t total = count();
      if (total <= reported || Clock::now() - lastLine < timing.minimumGap) continue;
      log("Closed " + std::to_string(total - reported) +
          " malformed gate requests unanswered (their agents went on)");
      reported = total;
      lastLine = Clock::now();
    }
  });
}

}  // namespace lumereth
