// The app watching its own cost: its CPU time and largest resident size over fixed windows of
// snapshot time, reported once per window against a budget of 1 % of one core and 80 MiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/Date.hpp"
#include "core/models/System.hpp"

namespace lumereth {

struct SelfMonitor {
  static constexpr double cpuBudgetPercent = 1.0;
  static constexpr std::uint64_t residentBudgetBytes = 83'886'080;

  struct Report {
    double averageCPUPercent = 0;  ///< percent of one core over the covered time
    std::uint64_t peakResidentBytes = 0;
    std::int64_t sampleCount = 0;
    bool isOverBudget = false;

    bool operator==(const Report&) const = default;

    /// "Vantiro used 0.42% CPU on average and 31 MB at most over 600 samples", plus
    /// " (over budget)" when it was.
    std::string summary() const;
  };

  std::int32_t ownPID = 0;
  double window = 600;
  std::optional<Date> windowStart;
  double cpuSeconds = 0;
  double coveredSeconds = 0;
  std::uint64_t peakResident = 0;
  std::int64_t samples = 0;
  /// Survives window ends, so each window's CPU time is measured from the previous observation.
  std::optional<Date> previous;

  SelfMonitor(std::int32_t ownPID, double window);

  bool operator==(const SelfMonitor&) const = default;

  /// Takes the app's own process out of `snapshot`; gives a report when this observation closes
  /// a window. A snapshot without the app's process changes nothing.
  std::optional<Report> observe(const SystemSnapshot& snapshot);
};

}  // namespace lumereth
