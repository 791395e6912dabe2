// Whether memory pressure comes mostly from other apps rather than from the agents: how much of
// the attributed memory the agents hold, and a rule with hysteresis on that share.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/models/Agents.hpp"
#include "core/policy/PolicySettings.hpp"

namespace lumereth {

struct PressureAttribution {
  std::uint64_t agentBytes = 0;       ///< memory of the agents' processes, each pid once
  std::uint64_t attributedBytes = 0;  ///< memory of every sampled process, never below agentBytes

  PressureAttribution() = default;
  PressureAttribution(std::uint64_t agent, std::uint64_t attributed) : agentBytes(agent), attributedBytes(attributed) {}
  PressureAttribution(const SystemSnapshot& snapshot, const std::vector<AgentSession>& sessions);

  bool operator==(const PressureAttribution&) const = default;
  /// agentBytes ÷ attributedBytes, at most 1; none when nothing is attributed.
  std::optional<double> agentShare() const;
};

struct ExternalPressureRule {
  double enterBelowShare = 0;  ///< 0 … 1
  double leaveAtShare = 0;     ///< enterBelowShare … 1

  ExternalPressureRule(double enterBelow, double leaveAt);
  explicit ExternalPressureRule(const PolicySettings& settings);

  bool operator==(const ExternalPressureRule&) const = default;
  /// Turns external below the enter share and stays so until the agents hold the leave share.
  bool isExternal(const PressureAttribution& attribution, bool wasExternal) const;
};

}  // namespace lumereth
