#include "core/policy/CapacityEstimator.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/common/Saturating.hpp"

namespace lumereth {

namespace {

std::int64_t howManyFit(double usable, std::uint64_t footprint) {
  if (footprint == 0 || !(usable > 0)) return 0;
  return int64FromDouble(std::floor(usable / static_cast<double>(footprint)));
}

std::string summaryFor(bool cpuLimited, bool pressureHigh, std::int64_t light, std::int64_t heavy) {
  if (cpuLimited) return "CPU load is too high for another agent.";
  if (pressureHigh) return "Memory pressure leaves no room for another agent.";
  if (light <= 0) return "No room for another agent.";
  const std::string l = light == 1 ? "1 more agent" : std::to_string(light) + " more agents";
  if (heavy <= 0) return "Room for about " + l + ".";
  const std::string h = heavy == 1 ? "1 heavy" : std::to_string(heavy) + " heavy";
  return "Room for about " + l + " (" + h + ").";
}

}  // namespace

Headroom CapacityEstimator::estimate(const SystemSnapshot& snapshot, const FootprintLearner& learner) const {
  const MemoryStats& memory = snapshot.memory;
  const double physical = static_cast<double>(memory.physicalBytes);

  const double reserve = clampDouble(settings.memoryReserveFraction, 0, 0.95) * physical;
  const double free = nonNegative(static_cast<double>(memory.availableBytes) - reserve);

  const double swapStart = clampDouble(settings.swapPenaltyStartFraction, 0, 1) * physical;
  const double swapOver = nonNegative(static_cast<double>(memory.swapUsedBytes) - swapStart);
  // 0 × infinity would be NaN; no swap beyond the start is no penalty whatever the multiplier.
  const double swapPenalty = swapOver > 0 ? nonNegative(nonNegative(settings.swapPenaltyMultiplier) * swapOver) : 0;

  const double coreCount = snapshot.cpu.coreCount > 0 ? static_cast<double>(snapshot.cpu.coreCount) : 1;
  const double cpuLimit = nonNegative(settings.cpuLoadLimitPerCore) * coreCount;

  const bool cpuLimited = snapshot.cpu.loadAverage1 > cpuLimit;
  const bool pressureHigh = memory.pressure != PressureLevel::normal;
  const double usable = (cpuLimited || pressureHigh) ? 0 : nonNegative(free - swapPenalty);

  Headroom h;
  h.additionalLightAgents = howManyFit(usable, learner.typicalLightEstimate(snapshot.timestamp, settings).memoryBytes);
  h.additionalHeavyAgents = howManyFit(usable, learner.typicalHeavyEstimate(snapshot.timestamp, settings).memoryBytes);
  if (cpuLimited || pressureHigh)
    h.limitingFactor = cpuLimited ? Headroom::Limit::cpu : Headroom::Limit::memory;
  else if (free == 0)
    h.limitingFactor = Headroom::Limit::memory;
  else if (swapPenalty > 0)
    h.limitingFactor = Headroom::Limit::swap;
  else
    h.limitingFactor = Headroom::Limit::none;
  h.availableBytes = int64FromDouble(std::floor(usable));
  h.summary = summaryFor(cpuLimited, pressureHigh, h.additionalLightAgents, h.additionalHeavyAgents);
  return h;
}

}  // namespace lumereth
