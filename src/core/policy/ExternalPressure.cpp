#include "core/policy/ExternalPressure.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/common/Saturating.hpp"

namespace lumereth {

PressureAttribution::PressureAttribution(const SystemSnapshot& snapshot, const std::vector<AgentSession>& sessions) {
  std::unordered_set<std::int32_t> seen;
  for (const auto& session : sessions)
    for (const auto& p : session.processes)
      if (seen.insert(p.pid).second) agentBytes = saturatingAdd(agentBytes, p.memoryBytes());
  for (const auto& p : snapshot.processes) attributedBytes = saturatingAdd(attributedBytes, p.memoryBytes());
  attributedBytes = std::max(attributedBytes, agentBytes);
}

std::optional<double> PressureAttribution::agentShare() const {
  if (attributedBytes == 0) return std::nullopt;
  return std::min(1.0, static_cast<double>(agentBytes) / static_cast<double>(attributedBytes));
}

ExternalPressureRule::ExternalPressureRule(double enterBelow, double leaveAt)
    : enterBelowShare(clampDouble(enterBelow, 0, 1)),
      leaveAtShare(leaveAt > enterBelowShare ? std::min(leaveAt, 1.0) : enterBelowShare) {}

ExternalPressureRule::ExternalPressureRule(const PolicySettings& settings)
    : ExternalPressureRule(settings.externalPressureEnterShare, settings.externalPressureLeaveShare) {}

bool ExternalPressureRule::isExternal(const PressureAttribution& attribution, bool wasExternal) const {
  const auto share = attribution.agentShare();
  if (!share) return false;
  return *share < (wasExternal ? leaveAtShare : enterBelowShare);
}

}  // namespace lumereth
