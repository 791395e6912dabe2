// Tells the log about malformed gate requests, at most one line a minute, from a thread of its
// own: the gate server only counts them, so nothing on a gate's answer path waits for the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>

namespace lumereth {

struct MalformedRequestTiming {
  std::chrono::milliseconds check{1000};         ///< how often the count is read
  std::chrono::milliseconds minimumGap{60'000};  ///< between two lines
};

class MalformedRequestReport {
 public:
  using Timing = MalformedRequestTiming;

  /// Starts reading `count` (a running total) and logging what it added since the last line.
  MalformedRequestReport(std::function<std::uint64_t()> count, std::function<void(std::string_view)> log,
                         Timing timing = {});
  /// Stops at once; what was counted after the last line stays unreported.
  ~MalformedRequestReport() = default;
  MalformedRequestReport(const MalformedRequestReport&) = delete;
  MalformedRequestReport& operator=(const MalformedRequestReport&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace lumereth
