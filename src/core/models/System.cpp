#include "core/models/System.hpp"

#include "core/common/JSONRecord.hpp"

namespace lumereth {

namespace {

using jsonrecord::describe, jsonrecord::leftOutWhenDefault, jsonrecord::optional, jsonrecord::required;

constexpr auto memoryStatsJSON = describe<MemoryStats>(
    "MemoryStats", required("physicalBytes", &MemoryStats::physicalBytes),
    required("usedBytes", &MemoryStats::usedBytes), required("compressedBytes", &MemoryStats::compressedBytes),
    required("availableBytes", &MemoryStats::availableBytes), required("swapUsedBytes", &MemoryStats::swapUsedBytes),
    required("swapTotalBytes", &MemoryStats::swapTotalBytes), required("pressure", &MemoryStats::pressure),
    optional("wiredBytes", &MemoryStats::wiredBytes));

constexpr auto cpuStatsJSON =
    describe<CPUStats>("CPUStats", required("coreCount", &CPUStats::coreCount),
                       required("loadAverage1", &CPUStats::loadAverage1),
                       required("totalUsagePercent", &CPUStats::totalUsagePercent));

constexpr auto processSampleJSON = describe<ProcessSample>(
    "ProcessSample", required("pid", &ProcessSample::pid), required("ppid", &ProcessSample::ppid),
    required("name", &ProcessSample::name), optional("executablePath", &ProcessSample::executablePath),
    required("arguments", &ProcessSample::arguments), required("residentBytes", &ProcessSample::residentBytes),
    required("cpuPercent", &ProcessSample::cpuPercent), optional("startTime", &ProcessSample::startTime),
    optional("workingDirectory", &ProcessSample::workingDirectory),
    optional("footprintBytes", &ProcessSample::footprintBytes), optional("imagePath", &ProcessSample::imagePath),
    optional("responsiblePID", &ProcessSample::responsiblePID), optional("userID", &ProcessSample::userID),
    optional("memoryLimitGroup", &ProcessSample::memoryLimitGroup));

constexpr auto memoryLimitJSON =
    describe<MemoryLimit>("MemoryLimit", required("group", &MemoryLimit::group),
                          required("holder", &MemoryLimit::holder), required("memory", &MemoryLimit::memory));

constexpr auto systemSnapshotJSON = describe<SystemSnapshot>(
    "SystemSnapshot", required("timestamp", &SystemSnapshot::timestamp), required("memory", &SystemSnapshot::memory),
    required("cpu", &SystemSnapshot::cpu), required("processes", &SystemSnapshot::processes),
    leftOutWhenDefault("memoryLimits", &SystemSnapshot::memoryLimits),
    optional("ownMemoryLimit", &SystemSnapshot::ownMemoryLimit));

}  // namespace

LUMERETH_JSON_RECORD(MemoryStats, memoryStatsJSON)
LUMERETH_JSON_RECORD(CPUStats, cpuStatsJSON)
LUMERETH_JSON_RECORD(ProcessSample, processSampleJSON)
LUMERETH_JSON_RECORD(MemoryLimit, memoryLimitJSON)
LUMERETH_JSON_RECORD(SystemSnapshot, systemSnapshotJSON)

const MemoryLimit* SystemSnapshot::memoryLimit(const std::string& group) const {
  for (const auto& limit : memoryLimits)
    if (limit.group == group) return &limit;
  return nullptr;
}

}  // namespace lumereth
std::size_t std::hash<lumereth::ProcessSample>::operator()(const lumereth::ProcessSample& p) const noexcept {
  std::size_t h = 0;
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  auto mixOptional = [&](const auto& o) {
    mix(o.has_value());
    if (o) mix(std::hash<std::decay_t<decltype(*o)>>{}(*o));
  };
  mix(std::hash<std::int32_t>{}(p.pid));
  mix(std::hash<std::int32_t>{}(p.ppid));
  mix(std::hash<std::string>{}(p.name));
  mixOptional(p.executablePath);
  for (const auto& a : p.arguments) mix(std::hash<std::string>{}(a));
  mix(p.arguments.size());
  mix(std::hash<std::uint64_t>{}(p.residentBytes));
  mix(std::hash<double>{}(p.cpuPercent));
  mix(p.startTime.has_value());
  if (p.startTime) mix(std::hash<double>{}(lumereth::secondsSince1970(*p.startTime)));
  mixOptional(p.workingDirectory);
  mixOptional(p.footprintBytes);
  mixOptional(p.imagePath);
  mixOptional(p.responsiblePID);
  mixOptional(p.userID);
  mixOptional(p.memoryLimitGroup);
  return h;
}
