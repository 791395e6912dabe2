#include "core/policy/PolicySettings.hpp"

#include <algorithm>

namespace lumereth {

using namespace jsonread;

std::uint64_t PolicySettings::heavyWorkMemoryBytes() const {
  return std::min({devServerMemoryBytes, heavyAgentMemoryBytes, androidEmulatorMemoryBytes,
                   androidBuildMemoryBytes, dockerMemoryBytes});
}

const WorkloadSet& heavyWorkTags() {
  static const WorkloadSet tags{WorkloadTag::devServer,    WorkloadTag::xcodeBuild,
                                WorkloadTag::iosSimulator, WorkloadTag::androidBuild,
                                WorkloadTag::androidEmulator, WorkloadTag::docker};
  return tags;
}

namespace {

// One table of (key, member) for each field type keeps encoding and decoding in step.
struct DoubleField { const char* key; double PolicySettings::*member; };
struct UIntField { const char* key; std::uint64_t PolicySettings::*member; };
struct IntField { const char* key; std::int64_t PolicySettings::*member; };

constexpr DoubleField kDoubleFields[] = {
    {"orphanMinimumAge", &PolicySettings::orphanMinimumAge},
    {"orphanHighCPUPercent", &PolicySettings::orphanHighCPUPercent},
    {"memoryReserveFraction", &PolicySettings::memoryReserveFraction},
    {"memoryRecoveryMarginFraction", &PolicySettings::memoryRecoveryMarginFraction},
    {"swapPenaltyStartFraction", &PolicySettings::swapPenaltyStartFraction},
    {"swapPenaltyMultiplier", &PolicySettings::swapPenaltyMultiplier},
    {"cpuLoadLimitPerCore", &PolicySettings::cpuLoadLimitPerCore},
    {"recoveryDuration", &PolicySettings::recoveryDuration},
    {"activeRequestTimeout", &PolicySettings::activeRequestTimeout},
    {"maxHoldDuration", &PolicySettings::maxHoldDuration},
    {"externalPressureEnterShare", &PolicySettings::externalPressureEnterShare},
    {"externalPressureLeaveShare", &PolicySettings::externalPressureLeaveShare},
    {"footprintEWMAAlpha", &PolicySettings::footprintEWMAAlpha},
    {"footprintDecayHalfLife", &PolicySettings::footprintDecayHalfLife},
    {"lightAgentCPUPercent", &PolicySettings::lightAgentCPUPercent},
    {"devServerCPUPercent", &PolicySettings::devServerCPUPercent},
    {"buildCPUPercent", &PolicySettings::buildCPUPercent},
    {"iosSimulatorCPUPercent", &PolicySettings::iosSimulatorCPUPercent},
    {"androidCPUPercent", &PolicySettings::androidCPUPercent},
    {"browserAutomationCPUPercent", &PolicySettings::browserAutomationCPUPercent},
    {"dockerCPUPercent", &PolicySettings::dockerCPUPercent},
};

constexpr UIntField kUIntFields[] = {
    {"swapGrowthThresholdBytesPerMinute", &PolicySettings::swapGrowthThresholdBytesPerMinute},
    {"lightAgentMemoryBytes", &PolicySettings::lightAgentMemoryBytes},
    {"devServerMemoryBytes", &PolicySettings::devServerMemoryBytes},
    {"heavyAgentMemoryBytes", &PolicySettings::heavyAgentMemoryBytes},
    {"androidEmulatorMemoryBytes", &PolicySettings::androidEmulatorMemoryBytes},
    {"androidBuildMemoryBytes", &PolicySettings::androidBuildMemoryBytes},
    {"browserAutomationMemoryBytes", &PolicySettings::browserAutomationMemoryBytes},
    {"dockerMemoryBytes", &PolicySettings::dockerMemoryBytes},
};

constexpr IntField kIntFields[] = {
    {"minimumRetryAfterMs", &PolicySettings::minimumRetryAfterMs},
    {"maximumRetryAfterMs", &PolicySettings::maximumRetryAfterMs},
};

}  // namespace

void to_json(json& j, const PolicySettings& s) {
  j = json::object();
  for (const auto& f : kDoubleFields) j[f.key] = s.*(f.member);
  for (const auto& f : kUIntFields) j[f.key] = s.*(f.member);
  for (const auto& f : kIntFields) j[f.key] = s.*(f.member);
  j["externalPressureMode"] = s.externalPressureMode;
}

void from_json(const json& j, PolicySettings& s) {
  requireObject(j, "PolicySettings");
  PolicySettings out;
  for (const auto& f : kDoubleFields)
    if (auto v = optionalDouble(j, f.key)) out.*(f.member) = *v;
  for (const auto& f : kUIntFields)
    if (auto v = optionalUInt64(j, f.key)) out.*(f.member) = *v;
  for (const auto& f : kIntFields)
    if (auto v = optionalInt64(j, f.key)) out.*(f.member) = *v;
  if (auto mode = optionalString(j, "externalPressureMode"))
    out.externalPressureMode =
        fromString<ExternalPressureMode>(*mode).value_or(ExternalPressureMode::holdHeavyWork);
  s = out;
}

}  // namespace lumereth
