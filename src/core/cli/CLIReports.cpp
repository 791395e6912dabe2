#include "core/cli/CLIReports.hpp"

#include "core/cli/CLIProcessTree.hpp"
#include "core/models/RecordFields.hpp"
#include "core/models/MemoryLimits.hpp"
#include "core/ui/MemoryLimitText.hpp"

namespace lumereth {

using namespace jsonread;

namespace {

std::vector<WorkloadTag> sorted(const WorkloadSet& workloads) { return {workloads.begin(), workloads.end()}; }

/// The state, reason and wait of a session as the dashboard shows it, in the tool's words: the
/// screens' "Install hooks in Settings" becomes the command that does it.
void putState(CLIAgentRecord& record, const ui::Dashboard& dashboard, const AgentSession& session) {
  const auto hold = dashboard.holds.find(session.id);
  const auto override = dashboard.overrides.find(session.id);
  const bool letRun = override != dashboard.overrides.end() && override->second == ui::SessionOverride::letRun;
  const bool heldByUser = override != dashboard.overrides.end() && override->second == ui::SessionOverride::hold;
  switch (session.gateState) {
    case GateState::unknown:
      record.state = CLISessionState::notManaged;
      record.reason = session.kind == AgentKind::claudeCode || session.kind == AgentKind::codex
                          ? "No hook traffic yet: run vantiro hooks install, then restart this agent"
                          : "Vantiro watches this agent but cannot hold it";
      return;
    case GateState::running:
      if (dashboard.isPaused) {
        record.state = CLISessionState::running;
        record.reason = "Holding is paused";
      } else {
        record.state = letRun ? CLISessionState::letRunByYou : CLISessionState::running;
      }
      return;
    case GateState::held:
      if (hold != dashboard.holds.end()) {
        record.reason = hold->second.reason;
        record.heldSince = hold->second.since;
      }
      if (heldByUser || (hold != dashboard.holds.end() && hold->second.byUser)) {
        record.state = CLISessionState::heldByYou;
      } else {
        record.state = CLISessionState::waiting;
        if (!record.reason || record.reason->empty()) record.reason = "Waiting for room";
      }
      return;
  }
}

}  // namespace

CLIAppRecord CLIAppRecord::from(const std::optional<AppIdentity>& identity, const ui::Dashboard& dashboard) {
  CLIAppRecord record;
  if (identity) {
    record.pid = identity->pid;
    record.version = identity->version;
    record.startedAt = identity->startedAt;
  }
  record.paused = dashboard.isPaused;
  record.pausedUntil = dashboard.isPaused ? dashboard.pausedUntil : std::nullopt;
  record.mode = dashboard.mode;
  record.level = dashboard.level;
  record.heldCount = static_cast<std::int64_t>(dashboard.heldCount());
  return record;
}

std::vector<CLIMemoryLimitRecord> CLIMemoryLimitRecord::from(const std::vector<MemoryLimit>& limits,
                                                             const std::optional<std::string>& ownGroup,
                                                             const std::vector<AgentSession>& sessions) {
  std::vector<CLIMemoryLimitRecord> records;
  for (const auto& limit : limits) {
    CLIMemoryLimitRecord r;
    r.group = limit.group;
    r.holder = limit.holder;
    r.limitBytes = limit.memory.physicalBytes;
    r.availableBytes = limit.memory.availableBytes;
    r.pressure = limit.memory.pressure;
    r.bindsApp = limit.group == ownGroup;
    for (const auto& s : sessions)
      if (sessionMemoryLimitGroup(s) == limit.group) r.sessions.push_back(s.id);
    r.description = ui::memoryLimitLine(limit, r.bindsApp, static_cast<std::int64_t>(r.sessions.size()));
    records.push_back(std::move(r));
  }
  // The app's own limit leads: the report's memory figures are within it.
  std::stable_partition(records.begin(), records.end(), [](const auto& r) { return r.bindsApp; });
  return records;
}

CLIStatusReport CLIStatusReport::from(const ui::Dashboard& dashboard, const std::optional<AppIdentity>& identity) {
  return {dashboard.timestamp,
          dashboard.memory,
          dashboard.cpu,
          dashboard.headroom,
          static_cast<std::int64_t>(dashboard.sessions.size()),
          static_cast<std::int64_t>(dashboard.orphans.size()),
          CLIAppRecord::from(identity, dashboard),
          CLIMemoryLimitRecord::from(dashboard.memoryLimits, dashboard.ownMemoryLimit, dashboard.sessions)};
}

CLIProcessRecord CLIProcessRecord::from(const ProcessSample& process, std::int64_t depth) {
  return {process.pid,          process.ppid,        depth,
          process.name,         process.executablePath, process.arguments,
          process.residentBytes, process.memoryBytes(), process.cpuPercent,
          process.workingDirectory};
}

CLIAgentRecord CLIAgentRecord::from(const AgentSession& session, bool includeProcesses) {
  CLIAgentRecord record;
  record.id = session.id;
  record.kind = session.kind;
  record.rootPID = session.rootPID;
  record.label = session.label;
  record.workingDirectory = session.workingDirectory;
  record.host = session.host;
  record.residentBytes = session.totalResidentBytes();
  record.memoryBytes = session.totalMemoryBytes();
  record.cpuPercent = session.totalCPUPercent();
  record.workloads = sorted(session.workloads);
  if (includeProcesses) record.processes = CLIProcessTree::records(session);
  return record;
}

CLIAgentRecord CLIAgentRecord::from(const ui::Dashboard& dashboard, const AgentSession& session, bool includeProcesses) {
  CLIAgentRecord record = from(session, includeProcesses);
  putState(record, dashboard, session);
  return record;
}

CLIAgentsReport CLIAgentsReport::from(const ui::Dashboard& dashboard, const std::optional<AppIdentity>& identity,
                                      bool includeProcesses) {
  CLIAgentsReport report{dashboard.timestamp, {}, CLIAppRecord::from(identity, dashboard)};
  report.sessions.reserve(dashboard.sessions.size());
  for (const auto& session : dashboard.sessions)
    report.sessions.push_back(CLIAgentRecord::from(dashboard, session, includeProcesses));
  return report;
}

CLIAgentsReport CLIAgentsReport::from(Date timestamp, const std::vector<AgentSession>& sessions, bool includeProcesses) {
  CLIAgentsReport report{timestamp, {}, {}};
  report.sessions.reserve(sessions.size());
  for (const auto& session : sessions) report.sessions.push_back(CLIAgentRecord::from(session, includeProcesses));
  return report;
}

CLIOrphanRecord CLIOrphanRecord::from(const OrphanProcess& orphan) {
  const ProcessSample& p = orphan.process;
  return {p.pid,           p.name,          p.executablePath, p.arguments, p.residentBytes,
          p.memoryBytes(), p.cpuPercent,    orphan.age,       orphan.reason, sorted(orphan.workloads)};
}

CLIOrphansReport CLIOrphansReport::from(Date timestamp, const std::vector<OrphanProcess>& orphans) {
  CLIOrphansReport report{timestamp, {}};
  report.orphans.reserve(orphans.size());
  for (const auto& orphan : orphans) report.orphans.push_back(CLIOrphanRecord::from(orphan));
  return report;
}

namespace {

using jsonrecord::defaulted, jsonrecord::describe, jsonrecord::optional, jsonrecord::required;

constexpr auto cliAppRecordJSON = describe<CLIAppRecord>(
    "CLIAppRecord", optional("pid", &CLIAppRecord::pid), optional("version", &CLIAppRecord::version),
    optional("startedAt", &CLIAppRecord::startedAt), required("paused", &CLIAppRecord::paused),
    optional("pausedUntil", &CLIAppRecord::pausedUntil), optional("mode", &CLIAppRecord::mode),
    required("level", &CLIAppRecord::level), required("heldCount", &CLIAppRecord::heldCount));

constexpr auto cliMemoryLimitRecordJSON = describe<CLIMemoryLimitRecord>(
    "CLIMemoryLimitRecord", required("group", &CLIMemoryLimitRecord::group),
    required("holder", &CLIMemoryLimitRecord::holder), required("limitBytes", &CLIMemoryLimitRecord::limitBytes),
    required("availableBytes", &CLIMemoryLimitRecord::availableBytes),
    required("pressure", &CLIMemoryLimitRecord::pressure), required("bindsApp", &CLIMemoryLimitRecord::bindsApp),
    required("sessions", &CLIMemoryLimitRecord::sessions),
    required("description", &CLIMemoryLimitRecord::description));

constexpr auto cliStatusReportJSON = describe<CLIStatusReport>(
    "CLIStatusReport", required("timestamp", &CLIStatusReport::timestamp),
    required("memory", &CLIStatusReport::memory), required("cpu", &CLIStatusReport::cpu),
    required("headroom", &CLIStatusReport::headroom), required("sessionCount", &CLIStatusReport::sessionCount),
    required("orphanCount", &CLIStatusReport::orphanCount), optional("app", &CLIStatusReport::app),
    defaulted("memoryLimits", &CLIStatusReport::memoryLimits));

// Process and orphan records share the fields they copy from a process sample.
template <class Record>
constexpr auto cliSampleFields() {
  return std::tuple{required("pid", &Record::pid),
                    required("name", &Record::name),
                    optional("executablePath", &Record::executablePath),
                    required("arguments", &Record::arguments),
                    required("residentBytes", &Record::residentBytes),
                    required("memoryBytes", &Record::memoryBytes),
                    required("cpuPercent", &Record::cpuPercent)};
}

constexpr auto cliProcessRecordJSON = describe<CLIProcessRecord>(
    "CLIProcessRecord", cliSampleFields<CLIProcessRecord>(), required("parentPID", &CLIProcessRecord::parentPID),
    required("depth", &CLIProcessRecord::depth), optional("workingDirectory", &CLIProcessRecord::workingDirectory));

constexpr auto cliAgentRecordJSON = describe<CLIAgentRecord>(
    "CLIAgentRecord", required("id", &CLIAgentRecord::id),
    required<jsonrecord::AgentKindOrOther>("kind", &CLIAgentRecord::kind),
    required("rootPID", &CLIAgentRecord::rootPID), required("label", &CLIAgentRecord::label),
    optional("workingDirectory", &CLIAgentRecord::workingDirectory), optional("host", &CLIAgentRecord::host),
    required("residentBytes", &CLIAgentRecord::residentBytes), required("memoryBytes", &CLIAgentRecord::memoryBytes),
    required("cpuPercent", &CLIAgentRecord::cpuPercent), required("workloads", &CLIAgentRecord::workloads),
    optional("processes", &CLIAgentRecord::processes), optional("state", &CLIAgentRecord::state),
    optional("reason", &CLIAgentRecord::reason), optional("heldSince", &CLIAgentRecord::heldSince));

constexpr auto cliAgentsReportJSON = describe<CLIAgentsReport>(
    "CLIAgentsReport", required("timestamp", &CLIAgentsReport::timestamp),
    required("sessions", &CLIAgentsReport::sessions), optional("app", &CLIAgentsReport::app));

constexpr auto cliOrphanRecordJSON = describe<CLIOrphanRecord>(
    "CLIOrphanRecord", cliSampleFields<CLIOrphanRecord>(), required("ageSeconds", &CLIOrphanRecord::ageSeconds),
    required("reason", &CLIOrphanRecord::reason), required("workloads", &CLIOrphanRecord::workloads));

constexpr auto cliOrphansReportJSON =
    describe<CLIOrphansReport>("CLIOrphansReport", required("timestamp", &CLIOrphansReport::timestamp),
                               required("orphans", &CLIOrphansReport::orphans));

constexpr auto cliHeadroomReportJSON = describe<CLIHeadroomReport>(
    "CLIHeadroomReport", required("timestamp", &CLIHeadroomReport::timestamp),
    required("headroom", &CLIHeadroomReport::headroom), optional("app", &CLIHeadroomReport::app));

constexpr auto cliActionReportJSON = describe<CLIActionReport>(
    "CLIActionReport", required("timestamp", &CLIActionReport::timestamp),
    required("action", &CLIActionReport::action), required("message", &CLIActionReport::message),
    optional("session", &CLIActionReport::session), optional("app", &CLIActionReport::app));

constexpr auto cliOrphanStopRecordJSON = describe<CLIOrphanStopRecord>(
    "CLIOrphanStopRecord", required("pid", &CLIOrphanStopRecord::pid),
    required("outcome", &CLIOrphanStopRecord::outcome), required("message", &CLIOrphanStopRecord::message),
    required("succeeded", &CLIOrphanStopRecord::succeeded));

constexpr auto cliOrphanStopReportJSON = describe<CLIOrphanStopReport>(
    "CLIOrphanStopReport", required("timestamp", &CLIOrphanStopReport::timestamp),
    required("gracePeriodSeconds", &CLIOrphanStopReport::gracePeriodSeconds),
    required("results", &CLIOrphanStopReport::results));

constexpr auto cliHookRecordJSON = describe<CLIHookRecord>(
    "CLIHookRecord", required("provider", &CLIHookRecord::provider), required("status", &CLIHookRecord::status),
    required("configurationPath", &CLIHookRecord::configurationPath), optional("changed", &CLIHookRecord::changed),
    optional("backupPath", &CLIHookRecord::backupPath), optional("message", &CLIHookRecord::message),
    optional("codexTrust", &CLIHookRecord::codexTrust), optional("runs", &CLIHookRecord::runs),
    optional("runNote", &CLIHookRecord::runNote));

constexpr auto cliHooksReportJSON = describe<CLIHooksReport>(
    "CLIHooksReport", required("action", &CLIHooksReport::action), required("gatePath", &CLIHooksReport::gatePath),
    required("hooks", &CLIHooksReport::hooks),
    optional("codexTrustInstructions", &CLIHooksReport::codexTrustInstructions));

}  // namespace

LUMERETH_JSON_RECORD(CLIAppRecord, cliAppRecordJSON)
LUMERETH_JSON_RECORD(CLIMemoryLimitRecord, cliMemoryLimitRecordJSON)
LUMERETH_JSON_RECORD(CLIStatusReport, cliStatusReportJSON)
LUMERETH_JSON_RECORD(CLIProcessRecord, cliProcessRecordJSON)
LUMERETH_JSON_RECORD(CLIAgentRecord, cliAgentRecordJSON)
LUMERETH_JSON_RECORD(CLIAgentsReport, cliAgentsReportJSON)
LUMERETH_JSON_RECORD(CLIOrphanRecord, cliOrphanRecordJSON)
LUMERETH_JSON_RECORD(CLIOrphansReport, cliOrphansReportJSON)
LUMERETH_JSON_RECORD(CLIHeadroomReport, cliHeadroomReportJSON)
LUMERETH_JSON_RECORD(CLIActionReport, cliActionReportJSON)
LUMERETH_JSON_RECORD(CLIOrphanStopRecord, cliOrphanStopRecordJSON)
LUMERETH_JSON_RECORD(CLIOrphanStopReport, cliOrphanStopReportJSON)
LUMERETH_JSON_RECORD(CLIHookRecord, cliHookRecordJSON)
LUMERETH_JSON_RECORD(CLIHooksReport, cliHooksReportJSON)

void to_json(json& j, const CLISpaceReport& v) {
  j = json(v.report);
  if (!v.isHome) {
    j["folder"] = j["homeDirectory"];
    j.erase("homeDirectory");
  }
  if (v.volume)
    j["volume"] = json{{"totalBytes", v.volume->totalBytes},
                       {"usedBytes", v.volume->usedBytes()},
                       {"freeBytes", v.volume->freeBytes},
                       {"reservedBytes", v.volume->reservedBytes}};
  if (v.isHome) j["slices"] = v.slices;
}

void from_json(const json& j, CLISpaceReport& v) {
  requireObject(j, "CLISpaceReport");
  CLISpaceReport out;
  out.isHome = j.contains("homeDirectory");
  json report = j;
  if (!out.isHome) report["homeDirectory"] = requireString(j, "folder");
  out.report = report.get<DiskUsageReport>();
  if (j.contains("volume")) {
    const json& volume = j.at("volume");
    requireObject(volume, "volume");
    const auto free = requireUInt64(volume, "freeBytes");
    out.volume = VolumeCapacity::from(requireUInt64(volume, "totalBytes"), free, requireUInt64(volume, "reservedBytes"));
  }
  if (out.isHome) out.slices = requireValue<std::vector<ui::DiskUsage::Slice>>(j, "slices");
  v = std::move(out);
}

}  // namespace lumereth
