/*
 * Checks how the pause policy moves between normal and constrained modes as a Harness with a
 * hand-moved clock feeds it machine readings and gate requests. It covers entry on low memory,
 * pressure or fast swap growth, and a timed recovery that restarts on relapse. It also covers
 * automatic holds keeping an episode open while manual overrides outlive it, switching the policy
 * off, and overrides leaving with their session. The last tests check the priority order of held
 * sessions and which JSON keys of the state are required.
 */
#include <gtest/gtest.h>

#include "PolicyFixtures.hpp"

using namespace policy_test;

namespace {

constexpr const char* kBelowReserve = "Available memory is below the safety reserve.";
// Reason kept while an episode continues without a specific trigger, as at 3 GiB available: above
// the reserve but inside the recovery margin. It also begins the subagent wait message.
constexpr const char* kGeneric = "System resources are constrained.";

}  // namespace

// Each row sets the clock to start plus at seconds before its tick. Recovery runs from 40 s, but 3
// GiB at 65 s restarts it, so the 30 s counted from 70 s ends exactly at 100 s. That leaves 99.5 s
// still constrained and 100 s normal with no reason. Warning pressure at 110 s reopens an episode
// even with 15 GiB available.
TEST(PausePolicyModes, EntersRecoversAndRestartsRecoveryOnRelapse) {
  // 16 GiB: the reserve is 2.4 GiB and recovery needs more than 3.2 GiB available.
  struct Step {
    double at;
    Machine machine;
    PolicyMode mode;
    std::optional<std::string> reason;
  };
  const auto constrained = PolicyMode::constrained;
  const Step steps[] = {
      {0, {16 * GiB, 1638 * MiB}, constrained, kBelowReserve},  // 10% available
      {10, {16 * GiB, 10 * GiB, PressureLevel::warning}, constrained, "Memory pressure is high."},
      {20, {16 * GiB, 10 * GiB, PressureLevel::critical}, constrained, "Memory pressure is critical."},
      {30, {16 * GiB, 3 * GiB}, constrained, kGeneric},  // above the reserve, inside the margin
      {40, {16 * GiB, 8 * GiB}, constrained, kGeneric},  // recovered since 40; the reason stays
      {60, {16 * GiB, 8 * GiB}, constrained, kGeneric},
      {65, {16 * GiB, 3 * GiB}, constrained, kGeneric},  // relapse: the 30 s start again
      {70, {16 * GiB, 8 * GiB}, constrained, kGeneric},
      {99.5, {16 * GiB, 8 * GiB}, constrained, kGeneric},
      {100, {16 * GiB, 8 * GiB}, PolicyMode::normal, std::nullopt},
      {110, {16 * GiB, 15 * GiB, PressureLevel::warning}, constrained, "Memory pressure is high."},
  };
  Harness h;
  const Date start = h.now();
  for (const auto& step : steps) {
    h.clock.set(addSeconds(start, step.at));
    h.tick(step.machine);
    const auto state = h.policy.stateSnapshot();
    EXPECT_EQ(state.mode, step.mode) << "at " << step.at;
    EXPECT_EQ(state.reason, step.reason) << "at " << step.at;
    // updatedAt must follow every tick, even when mode and reason stay the same.
    EXPECT_EQ(state.updatedAt, h.now()) << "at " << step.at;
  }
}

// The second sample decides quickness. 300 MiB in 60 s and 150 MiB in 30 s count, 200 MiB in 60 s
// does not, and shrinking swap or zero or negative elapsed time never counts.
TEST(PausePolicyModes, SwapGrowthCountsOnlyAFastRise) {
  struct Case {
    const char* name;
    std::uint64_t before, after;
    double seconds;
    bool quick;
  };
  const Case cases[] = {
      {"300 MiB in a minute", 0, 300 * MiB, 60, true},
      {"200 MiB in a minute", 0, 200 * MiB, 60, false},
      {"150 MiB in half a minute", 1 * GiB, 1 * GiB + 150 * MiB, 30, true},
      {"falling", 2 * GiB, 100 * MiB, 1, false},
      {"no time passed", 0, 4 * GiB, 0, false},
      {"clock went back", 0, 4 * GiB, -60, false},
  };
  for (const auto& c : cases) {
    Harness h;
    // Roomy memory leaves swap growth as the only possible trigger.
    Machine m = kRoomy;
    m.swap = c.before;
    h.tick(m);
    EXPECT_EQ(h.policy.stateSnapshot().mode, PolicyMode::normal) << c.name;  // a first sample is never quick
    h.clock.advance(c.seconds);
    m.swap = c.after;
    h.tick(m);
    const auto state = h.policy.stateSnapshot();
    EXPECT_EQ(state.mode == PolicyMode::constrained, c.quick) << c.name;
    if (c.quick) {
      EXPECT_EQ(state.reason, "Swap use is growing too quickly.") << c.name;
    }
  }
}

// With load 100 on 8 cores, pid:1 is allowed as the first to ask and pid:2 is held a second later,
// while pid:3 is held by hand.
TEST(PausePolicyModes, AutomaticHoldsKeepConstrainedModeButManualHoldsDoNot) {
  Harness h;
  const std::vector sessions{sessionOf(1), sessionOf(2), sessionOf(3)};
  Machine busy = kTight;
  busy.load = 100;  // releases wait for the CPU; recovery does not
  h.tick(busy, sessions);
  EXPECT_EQ(h.ask("pid:1").decision, GateDecision::allow);
  h.clock.advance(1);
  EXPECT_EQ(h.ask("pid:2").decision, GateDecision::hold);
  h.policy.forceHold("pid:3");
  const auto manual = h.ask("pid:3");
  EXPECT_EQ(manual.decision, GateDecision::hold);
  EXPECT_EQ(manual.reason, "A manual setting holds this agent.");

  Machine recoveredBusy = kRoomy;
  recoveredBusy.load = 100;
  // Five ticks ten seconds apart give 50 s of roomy memory, longer than the 30 s recovery seen
  // above. The episode still stays open because an automatic hold remains.
  for (int i = 0; i <= 4; ++i) {
    h.clock.advance(10);
    h.tick(recoveredBusy, sessions);
  }
  EXPECT_EQ(h.policy.stateSnapshot().mode, PolicyMode::constrained);  // pid:2 is still held
  EXPECT_TRUE(h.isHeld("pid:2"));

  h.clock.advance(1);
  h.tick(kRoomy, sessions);  // the CPU calms: pid:2 goes, only the manual hold is left
  const auto state = h.policy.stateSnapshot();
  EXPECT_EQ(state.mode, PolicyMode::normal);
  EXPECT_TRUE(state.heldSessions.empty());
  // The manual hold was absent from the snapshot just checked, yet it still answers with its own
  // reason.
  EXPECT_EQ(h.ask("pid:3").reason, "A manual setting holds this agent.");  // the override outlives the episode
  EXPECT_EQ(h.ask("pid:2").decision, GateDecision::allow);
}

// Switching off clears the mode and holds at once and stamps updatedAt. While off, a tight tick
// stays normal and even the forced hold on pid:1 answers with a plain allow. Switching back on
// revives that override.
TEST(PausePolicyModes, SwitchingOffReturnsToNormalAndKeepsOverrides) {
  Harness h;
  const std::vector sessions{sessionOf(1), sessionOf(2)};
  h.tick(kTight, sessions);
  h.ask("pid:1");
  h.clock.advance(1);
  ASSERT_EQ(h.ask("pid:2").decision, GateDecision::hold);
  h.policy.forceHold("pid:1");

  h.clock.advance(1);
  h.policy.setEnabled(false);
  auto state = h.policy.stateSnapshot();
  EXPECT_EQ(state.mode, PolicyMode::normal);
  EXPECT_FALSE(state.isEnabled);
  EXPECT_TRUE(state.heldSessions.empty());
  EXPECT_EQ(state.updatedAt, h.now());

  h.tick(kTight, sessions);  // stays normal while switched off
  EXPECT_EQ(h.policy.stateSnapshot().mode, PolicyMode::normal);
  EXPECT_EQ(h.ask("pid:1"), GateResponse::allow());

  h.policy.setEnabled(true);
  EXPECT_EQ(h.ask("pid:1").reason, "A manual setting holds this agent.");
}

// A gate with its own id but agentPID 5 binds to pid:5. Once a tick omits pid:5, both the alias
// and pid:5 lose their overrides. pid:6 keeps its override until forgetSession drops it.
TEST(PausePolicyModes, EndedSessionsTakeTheirGateAliasesAlong) {
  Harness h;
  h.tick(kRoomy, {sessionOf(5), sessionOf(6)});
  // The gate names its own id but runs under pid 5: it binds to that session.
  EXPECT_EQ(h.policy.decide(requestOf("gate-x", GateEvent::preToolUse, 0, 5)).decision, GateDecision::allow);
  h.policy.forceHold("gate-x");
  h.policy.forceHold("pid:5");
  h.policy.forceHold("pid:6");
  EXPECT_EQ(h.ask("gate-x").decision, GateDecision::hold);

  h.tick(kRoomy, {sessionOf(6)});
  EXPECT_EQ(h.ask("gate-x"), GateResponse::allow());
  EXPECT_EQ(h.ask("pid:5"), GateResponse::allow());
  EXPECT_EQ(h.ask("pid:6").decision, GateDecision::hold);

  h.policy.forgetSession("pid:6");
  EXPECT_EQ(h.ask("pid:6"), GateResponse::allow());
}

// Sessions 3, 4 and 5 share start 200 and 100 MiB, and pid:5 differs from pid:4 only by its
// devServer tag, which puts it ahead. pid:3 asks with a subagent start, so it ranks first.
TEST(PausePolicyModes, SnapshotOrdersHoldsByPriority) {
  Harness h;
  const std::vector sessions{sessionOf(1, {}, 100 * MiB, 100), sessionOf(2, {}, 100 * MiB, 300),
                             sessionOf(3, {}, 100 * MiB, 200), sessionOf(4, {}, 100 * MiB, 200),
                             sessionOf(5, {WorkloadTag::devServer}, 100 * MiB, 200)};
  h.tick(kTight, sessions);
  h.ask("gate-alone");  // the most recently active one keeps working
  for (const char* id : {"pid:1", "pid:2", "pid:4", "pid:5"}) EXPECT_EQ(h.ask(id).decision, GateDecision::hold) << id;
  EXPECT_EQ(h.ask("pid:3", GateEvent::subagentStart).reason, "System resources are constrained. New subagent work is waiting.");

  const auto state = h.policy.stateSnapshot();
  // Subagent starts first; then the newest session; equal starts put the larger footprint first.
  std::vector<std::string> order;
  for (const auto& held : state.heldSessions) {
    // holdPriority must equal the entry's index, counting from zero.
    EXPECT_EQ(held.holdPriority, static_cast<std::int64_t>(order.size()));
    order.push_back(held.sessionId);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"pid:3", "pid:2", "pid:5", "pid:4", "pid:1"}));
  EXPECT_TRUE(state.heldSessions[0].isSubagentStart);
  EXPECT_EQ(state.heldSessions[1].reason, kBelowReserve);
  EXPECT_EQ(state.heldSessions[1].heldSince, h.now());
}

// An unset reason is left out of the JSON, and a held entry has five keys. pressureIsExternal may
// be missing and then reads as false. Dropping mode, isEnabled, heldSessions, updatedAt or an
// entry's holdPriority makes decoding throw JSONDecodeError.
TEST(PausePolicyModes, StateJSON) {
  PausePolicyState state;
  state.mode = PolicyMode::constrained;
  state.heldSessions = {HeldSessionState{"pid:1", dateFromSeconds(5), "r", 0, true}};
  state.updatedAt = dateFromSeconds(9.5);
  json j = state;
  EXPECT_FALSE(j.contains("reason"));
  EXPECT_EQ(j["heldSessions"][0].size(), 5u);
  EXPECT_EQ(j.get<PausePolicyState>(), state);
  state.reason = "why";
  state.pressureIsExternal = true;
  EXPECT_EQ(json(state).get<PausePolicyState>(), state);

  j.erase("pressureIsExternal");
  EXPECT_FALSE(j.get<PausePolicyState>().pressureIsExternal);
  for (const char* key : {"mode", "isEnabled", "heldSessions", "updatedAt"}) {
    json missing = json(state);
    missing.erase(key);
    EXPECT_THROW(missing.get<PausePolicyState>(), JSONDecodeError) << key;
  }
  json held = state.heldSessions[0];
  held.erase("holdPriority");
  EXPECT_THROW(held.get<HeldSessionState>(), JSONDecodeError);
}
