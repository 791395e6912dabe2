// Finds the helpers agents leave behind: dev servers, build services, agent shells and Wine
// services that were re-parented to PID 1 when their agent ended and keep holding memory or CPU.
// It only reports them; stopping is the orphan stopper's job.
#pragma once

#include <memory>
#include <vector>

#include "core/common/Date.hpp"
#include "core/models/Agents.hpp"
#include "core/policy/PolicySettings.hpp"
#include "core/probes/ProcessController.hpp"

namespace lumereth {

class OrphanDetector {
 public:
  /// Reads `orphanMinimumAge` and `orphanHighCPUPercent`.
  explicit OrphanDetector(const PolicySettings& policy, std::shared_ptr<const ProcessController> processes = nullptr)
      : settings(policy), controller(std::move(processes)) {}
  /// Default settings with this minimum age in seconds.
  explicit OrphanDetector(double minimumAge);

  /// Leftovers among `processes`, oldest first (equal ages by PID ascending). Ages are measured
  /// against `now`, normally the snapshot's timestamp.
  std::vector<OrphanProcess> detect(const std::vector<ProcessSample>& processes, Date now) const;

  PolicySettings settings;
  /// Whose leftovers these are, and which processes are services: with it, only processes of the
  /// controller's user that are no service units are listed. Without it (tests, tools that only
  /// read) every process is judged by the rules alone.
  std::shared_ptr<const ProcessController> controller;
};

}  // namespace lumereth
