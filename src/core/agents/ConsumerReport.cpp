#include "core/agents/ConsumerReport.hpp"

#include "core/models/RecordFields.hpp"

namespace lumereth {

std::string_view displayName(ConsumerGroup::Family family) {
  switch (family) {
    case ConsumerGroup::Family::docker: return "Docker";
    case ConsumerGroup::Family::simulator: return "Simulator";
    case ConsumerGroup::Family::xcodeBuild: return "Xcode build tools";
    case ConsumerGroup::Family::virtualMachine: return "Virtual machines";
  }
  return {};
}

namespace {

using jsonrecord::describe, jsonrecord::optional, jsonrecord::required;

constexpr auto consumerGroupJSON = describe<ConsumerGroup>(
    "ConsumerGroup", required("id", &ConsumerGroup::id), required("kind", &ConsumerGroup::kind),
    required("name", &ConsumerGroup::name), required("processCount", &ConsumerGroup::processCount),
    required("memoryBytes", &ConsumerGroup::memoryBytes), required("cpuPercent", &ConsumerGroup::cpuPercent),
    optional<jsonrecord::AgentKindOrOther>("agentKind", &ConsumerGroup::agentKind),
    optional("sessionID", &ConsumerGroup::sessionID), optional("family", &ConsumerGroup::family),
    optional("bundlePath", &ConsumerGroup::bundlePath));

constexpr auto consumerReportJSON = describe<ConsumerReport>(
    "ConsumerReport", required("groups", &ConsumerReport::groups),
    required("otherProcessCount", &ConsumerReport::otherProcessCount),
    required("otherMemoryBytes", &ConsumerReport::otherMemoryBytes),
    required("otherCPUPercent", &ConsumerReport::otherCPUPercent),
    required("unattributedBytes", &ConsumerReport::unattributedBytes));

}  // namespace

LUMERETH_JSON_RECORD(ConsumerGroup, consumerGroupJSON)
LUMERETH_JSON_RECORD(ConsumerReport, consumerReportJSON)

}  // namespace lumereth
