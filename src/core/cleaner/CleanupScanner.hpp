// Runs a list of cleanup rules against one context and turns their findings into one report: at
// most four rules at a time, progress streamed as events, unreadable folders charged to the rule
// that met them, overlapping findings dropped, the rest totalled by category.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/cleaner/CleanupContext.hpp"
#include "core/cleaner/CleanupRule.hpp"
#include "core/cleaner/ScanEventChannel.hpp"
#include "core/models/Cleanup.hpp"

namespace lumereth {

/// One running scan. Reading `next` until it gives nothing sees every event; letting the object
/// go before that cancels the scan and waits for its rules to notice.
class CleanupScanEvents {
 public:
  CleanupScanEvents(CleanupScanEvents&&) = default;
  CleanupScanEvents& operator=(CleanupScanEvents&&) = default;
  ~CleanupScanEvents();

  std::optional<CleanupScanEvent> next() { return channel_->next(); }
  /// Waits up to `seconds`; true when `next` would not block. Lets a reader watch for other things.
  bool ready(double seconds) { return channel_->ready(seconds); }
  void cancel() { stop_.request_stop(); }

 private:
  friend class CleanupScanner;
  CleanupScanEvents() = default;

  std::shared_ptr<ScanEventChannel> channel_ = std::make_shared<ScanEventChannel>();
  std::stop_source stop_;
  std::jthread thread_;  // last: stops before the channel goes
};

class CleanupScanner {
 public:
  static constexpr std::size_t concurrentRules = 4;

  explicit CleanupScanner(std::vector<std::shared_ptr<const CleanupRule>> rules) : rules_(std::move(rules)) {}

  /// Starts the scan. A stop requested through the context's token cancels it like dropping the
  /// stream does.
  CleanupScanEvents events(const CleanupContext& context) const;
  /// Waits for the report; a cancelled scan gives an empty one.
  CleanupReport scan(const CleanupContext& context) const;

  /// Drops overlapping findings (the safer, then the deeper one wins) and sorts and totals the
  /// rest; failures are ordered by rule id.
  static CleanupReport report(std::vector<CleanupCandidate> candidates, std::vector<CleanupScanFailure> failures);

  const std::vector<std::shared_ptr<const CleanupRule>>& rules() const { return rules_; }

 private:
  std::vector<std::shared_ptr<const CleanupRule>> rules_;
};

}  // namespace lumereth
