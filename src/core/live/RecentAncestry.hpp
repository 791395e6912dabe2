// Parent chains read lately, by the process they start from. A gate whose agent no session
// claims has its ancestry walked through the process table on every hook event, a read per
// ancestor; the chain of a running process changes only when an ancestor exits, so one read
// within the last second is used again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/common/Date.hpp"

namespace lumereth {

class RecentAncestry {
 public:
  /// (child, parent) pairs from the starting process up.
  using Chain = std::vector<std::pair<std::int32_t, std::int32_t>>;

  static constexpr double kLifetime = 1.0;  ///< seconds
  static constexpr std::size_t kCapacity = 64;

  /// The chain read for `pid` less than a second before `now`, by a clock that did not go back.
  std::optional<Chain> find(std::int32_t pid, Date now) const {
    std::lock_guard lock(mutex_);
    auto it = chains_.find(pid);
    if (it == chains_.end() || !isFresh(it->second.readAt, now)) return std::nullopt;
    return it->second.chain;
  }

  void remember(std::int32_t pid, Chain chain, Date now) {
    std::lock_guard lock(mutex_);
    if (chains_.size() >= kCapacity && !chains_.contains(pid)) {
      std::erase_if(chains_, [&](const auto& entry) { return !isFresh(entry.second.readAt, now); });
      // Still full of fresh chains: many agents started at once; start over rather than rank them.
      if (chains_.size() >= kCapacity) chains_.clear();
    }
    chains_.insert_or_assign(pid, Entry{std::move(chain), now});
  }

 private:
  struct Entry {
    Chain chain;
    Date readAt;
  };
  static bool isFresh(Date readAt, Date now) {
    const double age = secondsBetween(readAt, now);
    return age >= 0 && age < kLifetime;
  }

  mutable std::mutex mutex_;
  std::unordered_map<std::int32_t, Entry> chains_;
};

}  // namespace lumereth
