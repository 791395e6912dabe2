#include "core/ui/ConsumerRow.hpp"

#include <algorithm>

#include "core/common/PlatformText.hpp"
#include "core/common/Saturating.hpp"
#include "core/ui/ConsumerPhrases.hpp"
#include "core/ui/Format.hpp"
#include "core/ui/HeadroomText.hpp"
#include "core/ui/SessionRow.hpp"
#include "core/ui/Status.hpp"

namespace lumereth::ui {

namespace {

constexpr std::int64_t kCollapsedRows = 3;
constexpr std::int64_t kExpandedRows = 6;

std::string_view symbolFor(const ConsumerGroup& group) {
  if (group.family) {
    switch (*group.family) {
      case ConsumerGroup::Family::docker: return ConsumerRow::allSymbols[0];
      case ConsumerGroup::Family::simulator: return ConsumerRow::allSymbols[1];
      case ConsumerGroup::Family::xcodeBuild: return ConsumerRow::allSymbols[2];
      case ConsumerGroup::Family::virtualMachine: return ConsumerRow::allSymbols[3];
    }
  }
  return group.kind == ConsumerGroup::Kind::app ? ConsumerRow::allSymbols[4] : ConsumerRow::allSymbols[5];
}

std::string processText(std::int64_t count) { return count == 1 ? "1 process" : std::to_string(count) + " processes"; }

}  // namespace

ConsumerRow ConsumerRow::from(const ConsumerGroup& group) {
  ConsumerRow row;
  row.id = group.id;
  row.title = group.name;
  row.memoryText = Format::memory(group.memoryBytes);
  row.cpuText = Format::cpu(group.cpuPercent);
  const std::string processes = processText(group.processCount);
  std::string agentLabel;
  if (group.isAgentSession()) {
    const AgentKind kind = group.agentKind.value_or(AgentKind::other);
    agentLabel = kind == AgentKind::other ? "Agent" : std::string(agentDisplayName(kind)) + " agent";
    row.badge = "Agent";
    row.detail = agentLabel + " · " + processes;
    row.icon = AgentIcon{kind};
  } else {
    row.detail = processes;
    const std::string symbol(symbolFor(group));
    if (group.bundlePath) row.icon = AppIcon{*group.bundlePath, symbol};
    else row.icon = SymbolIcon{symbol};
  }
  if (group.sessionID) row.target = SessionTarget{*group.sessionID};
  else if (group.bundlePath) row.target = AppTarget{*group.bundlePath};
  row.accessibilitySummary = row.title + ", " + (agentLabel.empty() ? "" : agentLabel + ", ") + row.memoryText +
                             " memory, " + row.cpuText + " CPU, " + processes;
  return row;
}

ConsumerRow ConsumerRow::remainder(std::uint64_t memoryBytes, double cpuPercent, std::int64_t processCount) {
  ConsumerRow row;
  row.id = "remainder";
  row.title = "Everything else";
  row.memoryText = Format::memory(memoryBytes);
  row.cpuText = Format::cpu(cpuPercent);
  const std::string system(platform::kSystemName);
  if (processCount > 0)
    row.detail = (processCount == 1 ? "1 more process" : std::to_string(processCount) + " more processes") +
                 ", and " + system + " itself";
  else
    row.detail = system + " and the processes of other users";
  row.icon = SymbolIcon{std::string(allSymbols[6])};
  row.isRemainder = true;
  row.accessibilitySummary = "Everything else, " + row.memoryText + " memory, " + row.detail;
  return row;
}

std::vector<ConsumerRow> consumerRows(const ConsumerReport& report, std::int64_t limit) {
  if (report.groups.empty() && report.otherProcessCount == 0) return {};
  const std::size_t shown = std::min(report.groups.size(), static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
  std::vector<ConsumerRow> rows;
  rows.reserve(shown + 1);
  std::int64_t processes = report.otherProcessCount;
  std::uint64_t bytes = saturatingAdd(report.otherMemoryBytes, report.unattributedBytes);
  double cpu = report.otherCPUPercent;
  for (std::size_t i = 0; i < report.groups.size(); ++i) {
    const ConsumerGroup& group = report.groups[i];
    if (i < shown) {
      rows.push_back(ConsumerRow::from(group));
      continue;
    }
    processes += group.processCount;
    bytes = saturatingAdd(bytes, group.memoryBytes);
    cpu += group.cpuPercent;
  }
  if (bytes > 0 || processes > 0) rows.push_back(ConsumerRow::remainder(bytes, cpu, processes));
  return rows;
}

bool consumersNeedAttention(const Dashboard& dashboard) {
  return dashboard.level != Level::normal ||
         (dashboard.headroom.additionalLightAgents <= 0 && dashboard.headroom.additionalHeavyAgents <= 0);
}

std::vector<ConsumerRow> consumerRows(const Dashboard& dashboard, std::optional<bool> expanded) {
  const bool expand = expanded.value_or(consumersNeedAttention(dashboard));
  return consumerRows(dashboard.consumers, expand ? kExpandedRows : kCollapsedRows);
}

std::string headroomDetail(const Dashboard& dashboard) {
  const Headroom& headroom = dashboard.headroom;
  const std::string text = headroomDetail(headroom.availableBytes, headroom.limitingFactor);
  if (dashboard.level != Level::normal && externalPressureDetail(dashboard)) return text;
  if (headroom.additionalLightAgents > 0 || headroom.additionalHeavyAgents > 0) return text;
  const auto phrase = topConsumersPhrase(dashboard.consumers);
  if (!phrase) return text;
  return text.empty() ? *phrase : text + " — " + *phrase;
}

std::string externalPressureAction(ExternalPressureMode mode) {
  switch (mode) {
    case ExternalPressureMode::holdHeavyWork: return "Light agents keep running; heavy work waits.";
    case ExternalPressureMode::neverHold: return "Agents keep running.";
    case ExternalPressureMode::alwaysHold: return "Agents wait at their next safe point.";
  }
  return "Agents keep running.";
}

}  // namespace lumereth::ui
