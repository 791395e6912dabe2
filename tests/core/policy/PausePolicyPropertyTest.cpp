// Drives the policy and the session registry the way the engine does, with random machines,
// sessions, gate requests and overrides from a fixed seed, and checks what must always hold.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "PolicyFixtures.hpp"
#include "core/live/SessionRegistry.hpp"

using namespace policy_test;

namespace {

struct World {
  // Six process trees hang off pid 1: each root r has children r+1 and r+2 and a grandchild r+3
  // that no session lists. A gate g takes root 10*(1+g%6) and, by g%4, pid r+3, r+1, 999 or none.
  // For example, gate-5 gets 61, inside its session, while gate-2 gets 999, which the parent map
  // does not know.
  explicit World(unsigned seed, PolicySettings s) : rng(seed), h(s), registry(600), settings(s) {
    for (std::int32_t root : {10, 20, 30, 40, 50, 60}) {
      parents[root] = 1;
      parents[root + 1] = root;
      parents[root + 2] = root + 1;
      parents[root + 3] = root + 2;  // outside the session: found only by walking up
    }
    for (int g = 0; g < 10; ++g) {
      const std::int32_t root = 10 * (1 + g % 6);
      const std::int32_t pids[] = {root + 3, root + 1, 999, -1};
      gatePID["gate-" + std::to_string(g)] = pids[g % 4];
    }
  }

  // Each root is present with chance 0.8, so sessions come and go between ticks. Roots 20, 40 and
  // 60 make codex sessions and the rest claudeCode, with start times differing by root. The last
  // allowed activity the registry recorded is copied in, so recency follows gate traffic.
  std::vector<AgentSession> drawSessions() {
    std::vector<AgentSession> out;
    for (std::int32_t root : {10, 20, 30, 40, 50, 60}) {
      if (chance(0.2)) continue;
      const WorkloadTag tags[] = {WorkloadTag::devServer, WorkloadTag::python, WorkloadTag::docker, WorkloadTag::mcpServer};
      WorkloadSet set;
      if (chance(0.4)) set.insert(tags[pick(4)]);
      AgentSession s = sessionOf(root, set, pick(3000) * MiB, 1'600'000'000 + root, root % 20 ? AgentKind::claudeCode : AgentKind::codex);
      s.workingDirectory = "/work/p" + std::to_string(root);
      for (std::int32_t child : {root + 1, root + 2}) {
        ProcessSample p;
        p.pid = child;
        p.ppid = child - 1;
        p.residentBytes = pick(500) * MiB;
        s.processes.push_back(p);
      }
      if (auto a = registry.activity(s.id); a && a->lastAllowed) s.lastActivity = a->lastAllowed;
      out.push_back(std::move(s));
    }
    return out;
  }

  // Available memory is 5 to 15 percent of physical while tight and 25 to 100 percent otherwise.
  // Swap grows by up to 599 MiB only while tight and drops to zero with chance 0.2, so fast growth
  // both starts and stops. A 12 GiB process outside any session appears with chance 0.3.
  SystemSnapshot drawSnapshot(const std::vector<AgentSession>& sessions) {
    // Tight and roomy spells of a few ticks each, so that episodes both start and end.
    if (chance(0.12)) tight = !tight;
    Machine m;
    m.available = static_cast<std::uint64_t>(m.physical * (tight ? 0.05 + 0.1 * unit() : 0.25 + 0.75 * unit()));
    m.pressure = tight && chance(0.3) ? (chance(0.5) ? PressureLevel::warning : PressureLevel::critical) : PressureLevel::normal;
    swap = tight && chance(0.3) ? swap + pick(600) * MiB : (chance(0.2) ? 0 : swap);
    m.swap = swap;
    m.load = chance(0.1) ? 50 : 2;
    SystemSnapshot snap = snapshotOf(m, h.now());
    for (const auto& s : sessions) snap.processes.insert(snap.processes.end(), s.processes.begin(), s.processes.end());
    if (chance(0.3)) {  // another app grows
      ProcessSample other;
      other.pid = 5000;
      other.residentBytes = 12 * GiB;
      snap.processes.push_back(other);
    }
    return snap;
  }

  bool chance(double p) { return unit() < p; }
  double unit() { return std::uniform_real_distribution<double>(0, 1)(rng); }
  // Uniform over 0 to n-1 inclusive.
  std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }

  std::mt19937 rng;
  Harness h;
  SessionRegistry registry;
  PolicySettings settings;
  std::map<std::int32_t, std::int32_t> parents;
  std::map<std::string, std::int32_t> gatePID;
  std::uint64_t swap = 0;
  bool tight = false;
};

std::optional<HeldSessionState> heldEntry(const PausePolicyState& state, const std::string& id) {
  for (const auto& held : state.heldSessions)
    if (held.sessionId == id) return held;
  return std::nullopt;
}

// A quarter of the steps tick, 60 percent send gate requests, 12 percent change overrides and the
// last 3 percent switch the policy on or off. The sets model which overrides the policy should
// still hold, so answers can be checked against them.
void runProperties(unsigned seed, ExternalPressureMode mode) {
  PolicySettings settings;
  settings.externalPressureMode = mode;
  settings.maxHoldDuration = 300;
  World w(seed, settings);
  // Used for 80 percent of resolutions, so a gate at r+3 can be walked up to its session root. The
  // rest resolve with an empty lookup.
  const SessionRegistry::ParentLookup lookup = [&](std::int32_t pid) -> std::optional<std::int32_t> {
    auto it = w.parents.find(pid);
    return it == w.parents.end() ? std::nullopt : std::optional(it->second);
  };
  std::set<std::string> forcedAllowed, forcedHeld, presentSessions;
  std::map<std::string, std::int64_t> heldFor;  // what each gate reports as its time held
  bool enabled = true;
  int updates = 0, holds = 0, releases = 0, returnsToNormal = 0;

  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
    const double roll = w.unit();
    if (roll < 0.25) {
      // One tick, as the engine runs it.
      w.h.clock.advance(w.chance(0.05) ? -5.0 : static_cast<double>(w.pick(15)));
      const auto sessions = w.drawSessions();
      // Sessions the registry reports as ended lose their policy state and their overrides in the
      // model.
      for (const auto& id : w.registry.reconcile(sessions, w.h.now())) {
        w.h.policy.forgetSession(id);
        forcedAllowed.erase(id);
        forcedHeld.erase(id);
      }
      std::set<std::string> present;
      for (const auto& s : sessions) present.insert(s.id);
      // A session missing from this tick also loses its overrides in the model, matching the
      // policy dropping an ended session's overrides.
      for (const auto& id : presentSessions)
        if (!present.contains(id)) {
          forcedAllowed.erase(id);
          forcedHeld.erase(id);
        }
      const auto before = w.h.policy.stateSnapshot();
      w.h.policy.update(w.drawSnapshot(sessions), sessions);
      const auto after = w.h.policy.stateSnapshot();
      ++updates;

      if (before.mode == PolicyMode::constrained && after.mode == PolicyMode::normal) {
        ++returnsToNormal;
        EXPECT_TRUE(after.heldSessions.empty());
      }
      if (!enabled) {
        EXPECT_EQ(after.mode, PolicyMode::normal);
      }
      // Holds may end by the session's end, the maximum hold or an exemption; beyond those, one release.
      const bool exemptionsPossible = after.pressureIsExternal && mode != ExternalPressureMode::alwaysHold;
      if (after.mode == PolicyMode::constrained && !exemptionsPossible) {
        int released = 0;
        for (const auto& held : before.heldSessions) {
          if (heldEntry(after, held.sessionId)) continue;
          const bool ended = presentSessions.contains(held.sessionId) && !present.contains(held.sessionId);
          // Holds at least maxHoldDuration (300 s) old may end on their own and do not count as
          // releases.
          const bool expired = secondsBetween(held.heldSince, w.h.now()) >= settings.maxHoldDuration;
          if (!ended && !expired) ++released;
        }
        EXPECT_LE(released, 1);
        releases += released;
      }
      presentSessions = std::move(present);
    } else if (roll < 0.85) {
      // One gate request, resolved and recorded as the engine does.
      w.h.clock.advance(static_cast<double>(w.pick(3)));
      std::string gateId;
      GateRequest r;
      if (w.chance(0.7)) {
        gateId = "gate-" + std::to_string(w.pick(10));
        // Gates drawn with a negative pid, such as gate-3, send no agentPID at all.
        if (w.gatePID[gateId] > 0) r.agentPID = w.gatePID[gateId];
        if (w.chance(0.5)) r.workingDirectory = "/work/p" + std::to_string(10 * (1 + w.pick(6))) + "/";
      } else {
        gateId = "pid:" + std::to_string(10 * (1 + w.pick(6)));
      }
      r.sessionId = gateId;
      r.agent = AgentKind::claudeCode;
      const double e = w.unit();
      r.event = e < 0.08 ? GateEvent::stop : e < 0.2 ? GateEvent::subagentStart : GateEvent::preToolUse;
      // Reports the total retry time handed out since this gate was last allowed.
      r.heldForMs = heldFor[gateId];

      const Date now = w.h.now();
      // The registry maps the gate id to the id the policy decides on. The answer is then recorded
      // back, so the registry's gate state can be compared with the policy's.
      const auto resolution = w.registry.resolve(r, now, w.chance(0.8) ? lookup : SessionRegistry::ParentLookup{});
      GateRequest forPolicy = r;
      forPolicy.sessionId = resolution.policyID;
      const auto response = w.h.policy.decide(forPolicy);
      w.registry.record(response, r.event, resolution, now);
      const auto state = w.h.policy.stateSnapshot();
      const std::string& id = resolution.policyID;

      if (resolution.sessionID) {
        EXPECT_EQ(w.registry.session(gateId), resolution.sessionID);
      }
      if (response.decision == GateDecision::hold) {
        ++holds;
        // Every hold asks for a retry of 2 to 5 seconds and is listed with the same reason. A stop
        // event, a forced allow or a disabled policy must never produce a hold.
        EXPECT_GE(response.retryAfterMs, 2000);
        EXPECT_LE(response.retryAfterMs, 5000);
        ASSERT_TRUE(response.reason && !response.reason->empty());
        const auto held = heldEntry(state, id);
        ASSERT_TRUE(held) << id;
        EXPECT_EQ(held->reason, *response.reason);
        EXPECT_TRUE(state.mode == PolicyMode::constrained || forcedHeld.contains(id));
        EXPECT_TRUE(enabled);
        EXPECT_NE(r.event, GateEvent::stop);
        EXPECT_FALSE(forcedAllowed.contains(id));
        EXPECT_EQ(w.registry.gateState(id, now, 12), GateState::held);
        heldFor[gateId] += response.retryAfterMs;
      } else {
        EXPECT_EQ(response.retryAfterMs, 0);
        EXPECT_FALSE(heldEntry(state, id)) << id;
        EXPECT_NE(w.registry.gateState(id, now, 12), GateState::held);
        heldFor[gateId] = 0;
      }
    } else if (roll < 0.97) {
      const std::string id = w.chance(0.5) ? "pid:" + std::to_string(10 * (1 + w.pick(6))) : "gate-" + std::to_string(w.pick(10));
      const auto which = w.pick(3);
      if (which == 0) {
        w.h.policy.forceAllow(id);
        forcedAllowed.insert(id);
        forcedHeld.erase(id);
      } else if (which == 1) {
        w.h.policy.forceHold(id);
        forcedHeld.insert(id);
        forcedAllowed.erase(id);
      } else {
        w.h.policy.clearOverride(id);
        forcedAllowed.erase(id);
        forcedHeld.erase(id);
      }
      // A forced allow must remove any hold at once, without waiting for a tick.
      if (which == 0) {
        EXPECT_FALSE(heldEntry(w.h.policy.stateSnapshot(), id));
      }
    } else {
      enabled = w.chance(0.6);
      w.h.policy.setEnabled(enabled);
      if (!enabled) {
        const auto state = w.h.policy.stateSnapshot();
        EXPECT_EQ(state.mode, PolicyMode::normal);
        EXPECT_TRUE(state.heldSessions.empty());
      }
    }
  }
  // The run must have visited the interesting places, or it proves little.
  EXPECT_GT(holds, 50);
  EXPECT_GT(releases, 5);
  EXPECT_GT(returnsToNormal, 3);
  EXPECT_GT(updates, 500);
}

}  // namespace

// Two seeds, one per external pressure mode under test, each running 3000 steps.
TEST(PausePolicyProperties, RandomTicksRequestsAndOverridesKeepTheInvariants) {
  runProperties(20240611, ExternalPressureMode::alwaysHold);
  runProperties(7, ExternalPressureMode::holdHeavyWork);
}

// Three threads decide 3000 requests each, while two others tick every half simulated second and
// change overrides, the enabled flag, settings and the learner. Each answer must be an allow with
// zero retry or a hold with at least 2000 ms, and all 9000 must return.
TEST(PausePolicyProperties, DecisionsRunWhileTicksAndOverridesDo) {
  Harness h;
  std::atomic<bool> stop = false;
  std::atomic<int> answered = 0;
  std::vector<std::jthread> deciders;
  for (int t = 0; t < 3; ++t)
    deciders.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < 3000; ++i) {
        const auto r = h.policy.decide(requestOf("pid:" + std::to_string(rng() % 12), GateEvent::preToolUse,
                                                 static_cast<std::int64_t>(rng() % 10000)));
        EXPECT_TRUE(r.decision == GateDecision::allow ? r.retryAfterMs == 0 : r.retryAfterMs >= 2000);
        ++answered;
      }
    });
  // The ticker and controls loops run until stop is set after the deciders join, and their jthread
  // destructors then join them.
  std::jthread ticker([&] {
    std::mt19937 rng(99);
    while (!stop) {
      std::vector<AgentSession> sessions;
      for (int s = 0; s < 12; ++s)
        if (rng() % 5) sessions.push_back(sessionOf(s, rng() % 2 ? WorkloadSet{WorkloadTag::devServer} : WorkloadSet{}));
      h.clock.advance(0.5);
      h.policy.update(snapshotOf(rng() % 2 ? kTight : kRoomy, h.now()), sessions);
    }
  });
  std::jthread controls([&] {
    std::mt19937 rng(5);
    while (!stop) {
      const std::string id = "pid:" + std::to_string(rng() % 12);
      switch (rng() % 6) {
        case 0: h.policy.forceAllow(id); break;
        case 1: h.policy.forceHold(id); break;
        case 2: h.policy.clearOverride(id); break;
        case 3: h.policy.forgetSession(id); break;
        case 4: h.policy.setEnabled(rng() % 4 != 0); break;
        default: {
          PolicySettings s;
          s.externalPressureMode = allCases<ExternalPressureMode>()[rng() % 3];
          h.policy.updateSettings(s);
          (void)h.policy.stateSnapshot();
          // The learner is replaced by a copy of itself while decisions run on other threads.
          h.policy.replaceLearner(h.policy.learnerSnapshot());
        }
      }
    }
  });
  for (auto& d : deciders) d.join();
  stop = true;
  EXPECT_EQ(answered.load(), 9000);
}
