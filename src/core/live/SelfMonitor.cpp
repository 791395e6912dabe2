#include "core/live/SelfMonitor.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lumereth {

namespace {

// The shortest text that reads back as the same double, always with a digit after the point.
std::string shortestDecimal(double value) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

SelfMonitor::SelfMonitor(std::int32_t pid, double windowSeconds) : ownPID(pid), window(windowSeconds) {}

std::optional<SelfMonitor::Report> SelfMonitor::observe(const SystemSnapshot& snapshot) {
  const auto own = std::find_if(snapshot.processes.begin(), snapshot.processes.end(),
                                [&](const ProcessSample& p) { return p.pid == ownPID; });
  if (own == snapshot.processes.end()) return std::nullopt;

  const Date now = snapshot.timestamp;
  if (!windowStart) windowStart = now;
  if (previous) {
    const double dt = std::max(0.0, secondsBetween(*previous, now));
    cpuSeconds += dt * (own->cpuPercent / 100);
    coveredSeconds += dt;
  }
  previous = now;
  peakResident = std::max(peakResident, own->residentBytes);
  ++samples;

  if (secondsBetween(*windowStart, now) < window || !(coveredSeconds > 0)) return std::nullopt;
  Report report;
  report.averageCPUPercent = cpuSeconds / coveredSeconds * 100;
  report.peakResidentBytes = peakResident;
  report.sampleCount = samples;
  report.isOverBudget = report.averageCPUPercent > cpuBudgetPercent || peakResident > residentBudgetBytes;
  windowStart = now;
  cpuSeconds = 0;
  coveredSeconds = 0;
  peakResident = 0;
  samples = 0;
  return report;
}

std::string SelfMonitor::Report::summary() const {
  std::string text = "Vantiro used " + shortestDecimal(std::round(averageCPUPercent * 100) / 100) +
                     "% CPU on average and " + std::to_string(peakResidentBytes >> 20) + " MB at most over " +
                     std::to_string(sampleCount) + " samples";
  if (isOverBudget) text += " (over budget)";
  return text;
}

}  // namespace lumereth
