// `vantiro orphans stop PID...`: one orphan stop per named process, all at once, each allowed only
// for a process that the tool's own sample lists as a leftover. One result per PID, in the order
// named.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/cli/CLIReports.hpp"
#include "core/live/OrphanStopper.hpp"

namespace lumereth::OrphanStops {

inline constexpr double gracePeriod = 5;
inline constexpr double pollInterval = 0.25;

inline constexpr const char* stopped = "stopped";
inline constexpr const char* refused = "refused";
inline constexpr const char* failed = "failed";

/// `listed` is the leftover list the user's choice is checked against, `sampled` the processes it
/// was made from (they name the owner of a refused PID); `freshOrphan` samples again before any
/// forced end and may throw when sampling fails, which fails that stop only.
CLIOrphanStopReport stop(const std::vector<std::int32_t>& pids, const std::vector<OrphanProcess>& listed,
                         const std::vector<ProcessSample>& sampled, std::shared_ptr<ProcessController> processes,
                         const OrphanStopper::Lookup& freshOrphan,
                         const std::function<void(double)>& sleep = taskSleep);

}  // namespace lumereth::OrphanStops
