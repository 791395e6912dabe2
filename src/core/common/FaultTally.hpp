// Remembers faults that a path which must always answer swallowed (a gate decision turned into
// "allow"), so that a thread off that path can report them later in one line instead of the path
// writing anything itself.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lumereth {

class FaultTally {
 public:
  struct Report {
    std::uint64_t count = 0;
    std::string last;  ///< the newest fault's description, shortened
    bool operator==(const Report&) const = default;
  };

  /// Never throws: it runs inside catch blocks.
  void note(std::string_view description) noexcept {
    std::lock_guard lock(mutex_);
    ++pending_.count;
    try {
      pending_.last.assign(description.substr(0, kLongestDescription));
    } catch (...) {
      pending_.last.clear();
    }
  }

  /// The faults noted since the last call, or none.
  std::optional<Report> take() {
    std::lock_guard lock(mutex_);
    if (pending_.count == 0) return std::nullopt;
    Report out = std::move(pending_);
    pending_ = Report{};
    return out;
  }

  static constexpr std::size_t kLongestDescription = 200;

 private:
  std::mutex mutex_;
  Report pending_;
};

}  // namespace lumereth
