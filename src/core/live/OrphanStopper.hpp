// Stops one leftover process the user chose: refuses processes that must never be touched, asks
// politely first, waits a grace period, and forces the end only after making sure the PID still
// belongs to the same leftover. Every refusal and failure is a sentence for the user.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/models/Agents.hpp"
#include "core/probes/ProcessController.hpp"

namespace lumereth {

/// Waits max(seconds, 0), whole nanoseconds (fraction truncated).
void taskSleep(double seconds);

/// Holds no state between calls: several stops may run at once on different threads.
struct OrphanStopper {
  /// The orphan as listed (or freshly listed) for a PID; nothing when it is not a leftover.
  using Lookup = std::function<std::optional<OrphanProcess>(std::int32_t)>;

  std::shared_ptr<ProcessController> controller;
  double gracePeriod = 5.0;   ///< seconds after the termination signal before forcing
  double pollInterval = 0.25; ///< seconds between liveness checks; at least 0.01 is waited
  std::function<void(double)> sleep = taskSleep;

  /// Returns when the process is gone, is no longer the chosen leftover, or was ended by force.
  /// Throws ui::ActionError otherwise; nothing is retried.
  void stop(std::int32_t pid, const Lookup& currentOrphan, const Lookup& freshOrphan) const;
};

}  // namespace lumereth
