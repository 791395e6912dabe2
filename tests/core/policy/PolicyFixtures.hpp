// Small builders shared by the pause policy tests: machines, agent sessions, gate requests and a
// policy wired to a hand-moved clock.
#pragma once

#include <memory>
#include <string>

#include "core/policy/PausePolicy.hpp"
#include "support/Fakes.hpp"

namespace policy_test {

using namespace lumereth;

constexpr std::uint64_t MiB = 1024ull * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

struct Machine {
  std::uint64_t physical = 16 * GiB;
  std::uint64_t available = 8 * GiB;
  PressureLevel pressure = PressureLevel::normal;
  std::uint64_t swap = 0;
  double load = 0;
  std::int64_t cores = 8;
};

inline SystemSnapshot snapshotOf(const Machine& m, Date at = dateFromSeconds(1'700'000'000)) {
  SystemSnapshot s;
  s.timestamp = at;
  s.memory.physicalBytes = m.physical;
  s.memory.availableBytes = m.available;
  s.memory.pressure = m.pressure;
  s.memory.swapUsedBytes = m.swap;
  s.cpu.coreCount = m.cores;
  s.cpu.loadAverage1 = m.load;
  return s;
}

/// A session rooted at `root`, whose root process started at `started` seconds since 1970.
inline AgentSession sessionOf(std::int32_t root, WorkloadSet tags = {}, std::uint64_t resident = 100 * MiB,
                              double started = 1'600'000'000, AgentKind kind = AgentKind::claudeCode) {
  AgentSession s;
  s.id = "pid:" + std::to_string(root);
  s.kind = kind;
  s.rootPID = root;
  s.workloads = std::move(tags);
  ProcessSample p;
  p.pid = root;
  p.ppid = 1;
  p.residentBytes = resident;
  p.startTime = dateFromSeconds(started);
  s.processes = {p};
  return s;
}

inline GateRequest requestOf(std::string id, GateEvent event = GateEvent::preToolUse, std::int64_t heldForMs = 0,
                             std::optional<std::int32_t> agentPID = std::nullopt) {
  GateRequest r;
  r.sessionId = std::move(id);
  r.agent = AgentKind::claudeCode;
  r.event = event;
  r.heldForMs = heldForMs;
  r.agentPID = agentPID;
  return r;
}

/// A policy whose clock only moves when the test says so.
struct Harness {
  explicit Harness(PolicySettings settings = {}, std::optional<FootprintLearner> learner = std::nullopt)
      : policy(settings, std::move(learner), std::make_shared<FunctionPolicyClock>(clock.function())) {}

  Date now() const { return clock.now(); }
  void tick(const Machine& m, const std::vector<AgentSession>& sessions = {}) { policy.update(snapshotOf(m, now()), sessions); }
  GateResponse ask(const std::string& id, GateEvent event = GateEvent::preToolUse, std::int64_t heldForMs = 0) {
    return policy.decide(requestOf(id, event, heldForMs));
  }
  bool isHeld(const std::string& id) const {
    for (const auto& h : policy.stateSnapshot().heldSessions)
      if (h.sessionId == id) return true;
    return false;
  }

  vantiro_test::ManualClock clock;  // before the policy, which reads it
  PausePolicy policy;
};

inline const Machine kTight{16 * GiB, 1 * GiB};   // below the 15% reserve
inline const Machine kRoomy{16 * GiB, 12 * GiB};  // well above reserve and margin

}  // namespace policy_test
