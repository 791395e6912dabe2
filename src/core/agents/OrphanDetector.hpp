// Finds the helpers agents leave behind: dev servers, build services, agent shells and Wine
// services that were re-parented to PID 1 when their agent ended and keep holding memory or CPU.
// It only reports them; stopping is the orphan stopper's job.
#pragma once

#include <vector>

#include "core/common/Date.hpp"
#include "core/models/Agents.hpp"
#include "core/policy/PolicySettings.hpp"

namespace lumereth {

class OrphanDetector {
 public:
  /// Reads `orphanMinimumAge` and `orphanHighCPUPercent`.
  explicit OrphanDetector(const PolicySettings& policy) : settings(policy) {}
  /// Default settings with this minimum age in seconds.
  explicit OrphanDetector(double minimumAge);

  /// Leftovers among `processes`, oldest first (equal ages by PID ascending). Ages are measured
  /// against `now`, normally the snapshot's timestamp.
  std::vector<OrphanProcess> detect(const std::vector<ProcessSample>& processes, Date now) const;

  PolicySettings settings;
};

}  // namespace lumereth
