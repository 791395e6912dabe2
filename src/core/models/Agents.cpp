#include "core/models/Agents.hpp"

#include <algorithm>

#include "core/common/Saturating.hpp"
#include "core/common/Text.hpp"
#include "core/models/RecordFields.hpp"

namespace lumereth {

std::vector<WorkloadTag> sortedWorkloads(const std::vector<WorkloadTag>& tags) {
  const WorkloadSet set(tags.begin(), tags.end());
  return {set.begin(), set.end()};
}

std::uint64_t AgentSession::totalResidentBytes() const {
  std::uint64_t sum = 0;
  for (const auto& p : processes) sum = saturatingAdd(sum, p.residentBytes);
  return sum;
}

std::uint64_t AgentSession::totalMemoryBytes() const {
  std::uint64_t sum = 0;
  for (const auto& p : processes) sum = saturatingAdd(sum, p.memoryBytes());
  return sum;
}

double AgentSession::totalCPUPercent() const {
  double sum = 0;
  for (const auto& p : processes) sum += p.cpuPercent;
  return sum;
}

std::string agentSearchableText(const ProcessSample& process) {
  std::size_t size = process.name.size() + 1 + (process.executablePath ? process.executablePath->size() : 0);
  for (const auto& a : process.arguments) size += a.size() + 1;
  std::string text;
  text.reserve(size);
  text += process.name;
  text += ' ';
  if (process.executablePath) text += *process.executablePath;
  for (const auto& a : process.arguments) {
    text += ' ';
    text += a;
  }
  asciiLowerInPlace(text);
  return text;
}

std::vector<std::string> agentCommandNames(const ProcessSample& process) {
  std::vector<std::string> names;
  names.reserve(3);
  auto add = [&](std::string_view candidate) {
    std::string name = asciiLower(lastPathComponent(candidate));
    if (name.empty()) return;
    if (std::find(names.begin(), names.end(), name) != names.end()) return;
    names.push_back(std::move(name));
  };
  if (!process.arguments.empty()) add(process.arguments.front());
  if (process.executablePath) add(*process.executablePath);
  add(process.name);
  return names;
}

void to_json(json& j, const WorkloadSet& v) {
  j = json::array();
  for (WorkloadTag t : v) j.push_back(std::string(toString(t)));
}

void from_json(const json& j, WorkloadSet& v) {
  const auto tags = jsonrecord::StrictList<WorkloadTag>::read(j, "workloads");
  v = WorkloadSet(tags.begin(), tags.end());
}

namespace {

using jsonrecord::describe, jsonrecord::optional, jsonrecord::required;

constexpr auto agentSessionJSON = describe<AgentSession>(
    "AgentSession", required("id", &AgentSession::id),
    required<jsonrecord::AgentKindOrOther>("kind", &AgentSession::kind), required("rootPID", &AgentSession::rootPID),
    required("label", &AgentSession::label), optional("workingDirectory", &AgentSession::workingDirectory),
    optional("host", &AgentSession::host), required("processes", &AgentSession::processes),
    required("workloads", &AgentSession::workloads), required("gateState", &AgentSession::gateState),
    optional("lastActivity", &AgentSession::lastActivity));

constexpr auto orphanProcessJSON =
    describe<OrphanProcess>("OrphanProcess", required("process", &OrphanProcess::process),
                            required("workloads", &OrphanProcess::workloads), required("age", &OrphanProcess::age),
                            required("reason", &OrphanProcess::reason));

constexpr auto headroomJSON = describe<Headroom>(
    "Headroom", required("availableBytes", &Headroom::availableBytes),
    required("additionalLightAgents", &Headroom::additionalLightAgents),
    required("additionalHeavyAgents", &Headroom::additionalHeavyAgents),
    required("limitingFactor", &Headroom::limitingFactor), required("summary", &Headroom::summary));

}  // namespace

LUMERETH_JSON_RECORD(AgentSession, agentSessionJSON)
LUMERETH_JSON_RECORD(OrphanProcess, orphanProcessJSON)
LUMERETH_JSON_RECORD(Headroom, headroomJSON)

}  // namespace lumereth
