#include "core/policy/ExternalPressure.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/common/Saturating.hpp"

namespace lumereth {

PressureAttribution::PressureAttribution(const SystemSnapshot& snapshot, const std::vector<AgentSession>& sessions) {
  // The first listing of a pid counts. One sorted array: a set would cost a node per process, on
  // every tick.
  std::vector<std::pair<std::int32_t, std::uint64_t>> listed;
  for (const auto& session : sessions)
    for (const auto& p : session.processes) listed.emplace_back(p.pid, p.memoryBytes());
  std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (i == 0 || listed[i].first != listed[i - 1].first) agentBytes = saturatingAdd(agentBytes, listed[i].second);
  // Under a memory limit of its own, the app's memory is the limit's: what runs outside it cannot
  // take that room, however much it holds.
  for (const auto& p : snapshot.processes)
    if (!snapshot.ownMemoryLimit || p.memoryLimitGroup == snapshot.ownMemoryLimit)
      attributedBytes = saturatingAdd(attributedBytes, p.memoryBytes());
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
