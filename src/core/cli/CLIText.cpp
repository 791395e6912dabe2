#include "core/cli/CLIText.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/Saturating.hpp"
#include "core/hooks/CodexTrust.hpp"
#include "core/ui/Format.hpp"

namespace lumereth::CLIText {

namespace {

using Lines = std::vector<std::string>;

/// Byte offset just past the first `count` code points (the whole text when it has fewer).
std::size_t offsetOfCodePoint(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return i;
    ++seen;
  }
  return text.size();
}

std::size_t codePointCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Lines statusLines(const CLIStatusReport& r) {
  return {
      "Memory: " + bytes(r.memory.usedBytes) + " used | " + bytes(r.memory.compressedBytes) + " compressed",
      "Available: " + bytes(r.memory.availableBytes) + " | Pressure: " + std::string(label(r.memory.pressure)),
      "Swap: " + bytes(r.memory.swapUsedBytes) + " used of " + bytes(r.memory.swapTotalBytes),
      "CPU: " + cpu(r.cpu.totalUsagePercent) + " | Load: " + decimal(r.cpu.loadAverage1) + " on " +
          std::to_string(r.cpu.coreCount) + " cores",
      "Headroom: " + r.headroom.summary,
      "Agents: " + std::to_string(r.sessionCount) + " sessions | Orphans: " + std::to_string(r.orphanCount),
  };
}

/// The first `limit` entries rendered by `line`, then "...and N more", or "  None" for no entries.
template <class T, class Render>
void appendCapped(Lines& lines, const std::vector<T>& items, std::size_t limit, Render line) {
  if (items.empty()) lines.emplace_back("  None");
  for (std::size_t i = 0; i < items.size() && i < limit; ++i) lines.push_back(line(items[i]));
  if (items.size() > limit) lines.push_back("  ...and " + std::to_string(items.size() - limit) + " more");
}

}  // namespace

std::string bytes(std::uint64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  static constexpr std::string_view kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(n) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return decimal(value) + " " + std::string(kUnits[unit]);
}

std::string decimal(double x) { return ui::Format::oneDecimal(x); }

std::string cpu(double percent) { return ui::Format::cpu(percent); }

std::string duration(double seconds) {
  if (!(seconds >= 60)) return "less than 1 minute";
  const std::int64_t whole = int64FromDouble(seconds);
  if (whole < 3600) return std::to_string(whole / 60) + " minutes";
  if (whole < 86400) return std::to_string(whole / 3600) + " hours";
  return std::to_string(whole / 86400) + " days";
}

std::string workloads(const std::vector<WorkloadTag>& tags) {
  if (tags.empty()) return "none";
  std::string text(label(tags[0]));
  for (std::size_t i = 1; i < tags.size(); ++i) text += ", " + std::string(label(tags[i]));
  return text;
}

std::string_view label(AgentKind kind) { return toString(kind); }

std::string_view label(WorkloadTag tag) {
  switch (tag) {
    case WorkloadTag::devServer: return "dev-server";
    case WorkloadTag::jsTooling: return "js-tooling";
    case WorkloadTag::xcodeBuild: return "xcode-build";
    case WorkloadTag::iosSimulator: return "ios-simulator";
    case WorkloadTag::androidBuild: return "android-build";
    case WorkloadTag::androidEmulator: return "android-emulator";
    case WorkloadTag::browserAutomation: return "browser-automation";
    case WorkloadTag::mcpServer: return "mcp-server";
    case WorkloadTag::python: return "python";
    case WorkloadTag::docker: return "docker";
    case WorkloadTag::other: return "other";
  }
  return "other";
}

std::string_view label(PressureLevel pressure) { return toString(pressure); }

std::string_view label(Headroom::Limit limit) { return toString(limit); }

std::string truncate(std::string_view text, std::size_t width) {
  if (width <= 3 || codePointCount(text) <= width) return std::string(text);
  return std::string(text.substr(0, offsetOfCodePoint(text, width - 3))) + "...";
}

std::string fitted(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += truncate(lines[i], maximumWidth);
  }
  return out;
}

std::string status(const CLIStatusReport& report) { return fitted(statusLines(report)); }

std::string agents(const CLIAgentsReport& report, std::string_view homeDirectory) {
  if (report.sessions.empty()) return fitted({"No agent sessions found."});
  Lines lines{"Agent sessions: " + std::to_string(report.sessions.size())};
  for (const auto& s : report.sessions) {
    lines.emplace_back();
    lines.push_back(std::to_string(s.rootPID) + "  " + std::string(label(s.kind)) + "  " + s.label + "  " +
                    s.host.value_or("Unknown host"));
    lines.push_back("  Memory: " + bytes(s.memoryBytes) + " | CPU: " + cpu(s.cpuPercent));
    lines.push_back("  Workloads: " + workloads(s.workloads));
    if (s.workingDirectory)
      lines.push_back("  Directory: " + ui::Format::abbreviatedPath(*s.workingDirectory, homeDirectory));
    if (!s.processes) continue;
    lines.emplace_back("  Processes:");
    for (const auto& p : *s.processes) {
      const auto indent = static_cast<std::size_t>(2 * std::clamp<std::int64_t>(p.depth + 2, 0, 12));
      lines.push_back(std::string(indent, ' ') + std::to_string(p.pid) + " " + p.name + " | " + bytes(p.memoryBytes) +
                      " | " + cpu(p.cpuPercent));
    }
  }
  return fitted(lines);
}

std::string orphans(const CLIOrphansReport& report) {
  if (report.orphans.empty()) return fitted({"No orphan processes found."});
  Lines lines{"Orphan processes: " + std::to_string(report.orphans.size())};
  for (const auto& o : report.orphans) {
    lines.emplace_back();
    lines.push_back(std::to_string(o.pid) + "  " + o.name + "  " + bytes(o.memoryBytes) + "  " + cpu(o.cpuPercent));
    lines.push_back("  Age: " + duration(o.ageSeconds) + " | Workloads: " + workloads(o.workloads));
    lines.push_back("  " + o.reason);
  }
  return fitted(lines);
}

std::string headroom(const CLIHeadroomReport& report) {
  const Headroom& h = report.headroom;
  return fitted({
      "Headroom",
      "Usable memory: " + bytes(h.availableBytes > 0 ? static_cast<std::uint64_t>(h.availableBytes) : 0),
      "Additional light agents: " + std::to_string(h.additionalLightAgents),
      "Additional heavy agents: " + std::to_string(h.additionalHeavyAgents),
      "Limiting factor: " + std::string(label(h.limitingFactor)),
      h.summary,
  });
}

std::string stoppedOrphans(const CLIOrphanStopReport& report) {
  Lines lines;
  for (const auto& r : report.results) lines.push_back(std::to_string(r.pid) + "  " + r.outcome + "  " + r.message);
  return fitted(lines);
}

std::string hooks(const CLIHooksReport& report) {
  Lines lines{"Hook " + report.action, "Gate: " + report.gatePath};
  // The trust line says what to do in Codex; cut to the terminal's width it would say nothing.
  std::vector<std::size_t> uncut;
  for (const auto& h : report.hooks) {
    lines.emplace_back();
    lines.push_back(h.provider + ": " + h.status);
    lines.push_back("  Configuration: " + h.configurationPath);
    if (h.changed) lines.push_back(std::string("  Changed: ") + (*h.changed ? "yes" : "no"));
    if (h.backupPath) lines.push_back("  Backup: " + *h.backupPath);
    if (h.message) lines.push_back("  " + *h.message);
    if (const auto trust = h.codexTrust ? fromString<CodexTrust>(*h.codexTrust) : std::nullopt) {
      uncut.push_back(lines.size());
      lines.push_back("  Codex trust: " + std::string(codexTrustText(*trust)));
    }
  }
  if (report.codexTrustInstructions) {
    lines.emplace_back();
    lines.push_back("Codex trust: " + *report.codexTrustInstructions);
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += std::find(uncut.begin(), uncut.end(), i) != uncut.end() ? lines[i] : truncate(lines[i], maximumWidth);
  }
  return text;
}

std::string watch(const CLIStatusReport& status, const CLIAgentsReport& agents, const CLIOrphansReport& orphans) {
  Lines lines = statusLines(status);
  lines.emplace_back();
  lines.emplace_back("Active agents");
  appendCapped(lines, agents.sessions, 8, [](const CLIAgentRecord& s) {
    return "  " + std::to_string(s.rootPID) + " " + std::string(label(s.kind)) + " " + s.label + " | " +
           bytes(s.memoryBytes) + " | " + cpu(s.cpuPercent);
  });
  lines.emplace_back();
  lines.emplace_back("Orphans");
  appendCapped(lines, orphans.orphans, 4, [](const CLIOrphanRecord& o) {
    return "  " + std::to_string(o.pid) + " " + o.name + " | " + bytes(o.memoryBytes) + " | " + cpu(o.cpuPercent);
  });
  lines.emplace_back();
  lines.emplace_back("Refresh: 2 seconds | Press Ctrl-C to exit");
  return fitted(lines);
}

}  // namespace lumereth::CLIText
