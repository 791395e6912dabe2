// How many more agents fit: free memory above the reserve, less a penalty for swap, cut to nothing
// by CPU load or memory pressure, divided by the learned cost of a typical light and heavy agent.
#pragma once

#include "core/models/Agents.hpp"
#include "core/policy/FootprintLearner.hpp"
#include "core/policy/PolicySettings.hpp"

namespace lumereth {

struct CapacityEstimator {
  PolicySettings settings;

  explicit CapacityEstimator(PolicySettings s = {}) : settings(s) {}

  Headroom estimate(const SystemSnapshot& snapshot, const FootprintLearner& learner) const;
};

}  // namespace lumereth
