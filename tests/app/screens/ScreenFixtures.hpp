// Small dashboards for the screens' tests: named sessions in a given gate state and leftover
// processes, on a machine with 16 GiB of memory.
#pragma once

#include <cstdint>
#include <string>

#include "core/live/Dashboard.hpp"

namespace vantiro_test {

inline lumereth::AgentSession screenSession(const std::string& id, const std::string& label,
                                            lumereth::GateState state = lumereth::GateState::running) {
  lumereth::AgentSession session;
  session.id = id;
  session.label = label;
  session.kind = lumereth::AgentKind::claudeCode;
  session.gateState = state;
  session.rootPID = 100;
  lumereth::ProcessSample root;
  root.pid = 100;
  root.ppid = 1;
  root.name = "claude";
  root.residentBytes = 300u << 20;
  session.processes = {root};
  return session;
}

inline lumereth::OrphanProcess screenOrphan(std::int32_t pid, const std::string& name, std::uint64_t bytes) {
  lumereth::OrphanProcess orphan;
  orphan.process.pid = pid;
  orphan.process.ppid = 1;
  orphan.process.name = name;
  orphan.process.residentBytes = bytes;
  orphan.age = 7200;
  orphan.reason = "Its agent session ended";
  return orphan;
}

inline lumereth::ui::Dashboard screenDashboard() {
  lumereth::ui::Dashboard dashboard;
  dashboard.timestamp = lumereth::dateFromSeconds(1'700'000'000);
  dashboard.memory.physicalBytes = 16ull << 30;
  dashboard.memory.usedBytes = 8ull << 30;
  dashboard.memory.availableBytes = 8ull << 30;
  dashboard.cpu.coreCount = 8;
  return dashboard;
}

}  // namespace vantiro_test
