// Follows one running scan and turns the scanner's events into what the cleaner window shows: a
// progress line while rules run, then the candidates, or one failure when nothing could be read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/models/CleanerResults.hpp"
#include "core/models/Cleanup.hpp"

namespace lumereth {

class ScanProgressTracker {
 public:
  /// Nothing for a candidate (it only adds to the counts); progress for a rule that starts, finishes
  /// or fails; finished or failed for the completed report.
  std::optional<ui::ScanEvent> consume(const CleanupScanEvent& event);
  ui::ScanProgress progress() const;
  int failureCount() const { return failureCount_; }

 private:
  std::map<std::string, std::string> titles_;
  std::vector<std::string> order_;
  std::set<std::string> finished_;
  std::int64_t foundCount_ = 0;
  std::uint64_t foundBytes_ = 0;
  int failureCount_ = 0;
};

}  // namespace lumereth
