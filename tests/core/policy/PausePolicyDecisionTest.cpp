#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "PolicyFixtures.hpp"
#include "core/common/Saturating.hpp"

using namespace policy_test;

namespace {

constexpr const char* kManual = "A manual setting holds this agent.";
constexpr const char* kHeavyWaits = "Other apps fill the memory. Heavy work waits.";

AgentSession withActivity(AgentSession s, Date at) {
  s.lastActivity = at;
  return s;
}

/// A snapshot where other apps hold nearly all the memory: the pressure counts as external.
SystemSnapshot externallyPressed(Date at) {
  SystemSnapshot s = snapshotOf(kTight, at);
  ProcessSample browser;
  browser.pid = 900;
  browser.residentBytes = 10 * GiB;
  s.processes = {browser};
  return s;
}

}  // namespace

TEST(PausePolicyDecisions, OnlyTheMostRecentlyActiveSessionWorksWhenConstrained) {
  Harness h;
  // A was allowed a second ago, B a minute ago; B asks now and again ten seconds later.
  h.tick(kTight, {withActivity(sessionOf(1), addSeconds(h.now(), -1)), withActivity(sessionOf(2), addSeconds(h.now(), -60))});
  EXPECT_EQ(h.ask("pid:2").decision, GateDecision::hold);
  h.clock.advance(10);
  const auto heldB = h.ask("pid:2");
  EXPECT_EQ(heldB.decision, GateDecision::hold);
  EXPECT_EQ(heldB.reason, "Available memory is below the safety reserve.");
  EXPECT_EQ(h.ask("pid:1"), GateResponse::allow());

  // Alone within the activity window, a session is the most recent one and goes on.
  Harness alone;
  alone.tick(kTight, {sessionOf(1), sessionOf(2)});
  EXPECT_EQ(alone.ask("pid:2"), GateResponse::allow());
  EXPECT_EQ(alone.ask("stranger").decision, GateDecision::hold);
  alone.clock.advance(31);
  EXPECT_EQ(alone.ask("stranger"), GateResponse::allow());
}

TEST(PausePolicyDecisions, TiesGoToTheLaterStartThenTheSmallerId) {
  Harness h;
  h.tick(kTight, {sessionOf(1, {}, 1, 500), sessionOf(2, {}, 1, 900), sessionOf(3, {}, 1, 900)});
  const Date at = h.now();
  // All three were active at the same moment (as the engine reports it).
  h.tick(kTight, {withActivity(sessionOf(1, {}, 1, 500), at), withActivity(sessionOf(2, {}, 1, 900), at),
                  withActivity(sessionOf(3, {}, 1, 900), at)});
  EXPECT_EQ(h.ask("pid:1").decision, GateDecision::hold);
  EXPECT_EQ(h.ask("pid:3").decision, GateDecision::hold);
  EXPECT_EQ(h.ask("pid:2"), GateResponse::allow());
}

TEST(PausePolicyDecisions, MaximumHoldLetsTheSessionRunUntilTheEpisodeEnds) {
  PolicySettings s;
  s.maxHoldDuration = 600;
  Harness h(s);
  const std::vector sessions{sessionOf(1), sessionOf(2)};
  Machine busy = kTight;
  busy.load = 100;
  h.tick(busy, sessions);
  h.ask("pid:1");
  EXPECT_EQ(h.ask("pid:2", GateEvent::preToolUse, 599'999).decision, GateDecision::hold);
  const auto ended = h.ask("pid:2", GateEvent::preToolUse, 600'000);
  EXPECT_EQ(ended, (GateResponse{GateDecision::allow, 0, "The maximum hold time ended."}));
  EXPECT_EQ(h.ask("pid:2", GateEvent::preToolUse, 0), GateResponse::allow());

  // The policy's own clock ends an automatic hold too, even when the gate under-reports.
  h.ask("pid:1");
  h.policy.forceHold("pid:2");  // a manual hold never expires
  h.tick(busy, sessions);
  h.ask("pid:2");
  h.clock.advance(1);
  ASSERT_TRUE(h.isHeld("pid:2"));
  h.clock.advance(700);
  h.tick(busy, sessions);
  EXPECT_TRUE(h.isHeld("pid:2"));
  h.policy.clearOverride("pid:2");
  h.tick(busy, sessions);
  EXPECT_FALSE(h.isHeld("pid:2"));
  EXPECT_EQ(h.ask("pid:2"), GateResponse::allow());  // timed out: runs freely
}

TEST(PausePolicyDecisions, RetryDelaySpreadsGatesWithinTheOrderedBounds) {
  struct Case {
    std::int64_t minimum, maximum, lower, upper;
  };
  const Case cases[] = {{2000, 5000, 2000, 5000}, {5000, 2000, 2000, 5000}, {3000, 3000, 3000, 3000},
                        {-5, -1, 0, 0},           {-100, 50, 0, 50}};
  for (const auto& c : cases) {
    PolicySettings s;
    s.minimumRetryAfterMs = c.minimum;
    s.maximumRetryAfterMs = c.maximum;
    s.maxHoldDuration = 1e9;
    Harness h(s);
    h.tick(kTight);
    h.ask("keeper");
    std::set<std::int64_t> seen;
    for (int i = 0; i < 40; ++i) {
      const auto r = h.ask("session-" + std::to_string(i % 8), GateEvent::preToolUse, i * 1000);
      ASSERT_EQ(r.decision, GateDecision::hold);
      EXPECT_GE(r.retryAfterMs, c.lower);
      EXPECT_LE(r.retryAfterMs, c.upper);
      seen.insert(r.retryAfterMs);
    }
    if (c.upper - c.lower > 1000) {
      EXPECT_GT(seen.size(), 20u) << c.minimum << ".." << c.maximum;
    }
  }
  // The 64-bit FNV-1a hash of "a" is 0xaf63dc4c8601ec8c; with 7 ms held it is xor-ed with 7.
  Harness h;
  h.tick(kTight);
  h.ask("keeper");
  EXPECT_EQ(h.ask("a", GateEvent::preToolUse, 7).retryAfterMs,
            2000 + static_cast<std::int64_t>((0xaf63dc4c8601ec8cull ^ 7ull) % 3001));
  EXPECT_EQ(h.ask("a", GateEvent::preToolUse, -50).retryAfterMs, 2000 + static_cast<std::int64_t>(0xaf63dc4c8601ec8cull % 3001));
}

TEST(PausePolicyDecisions, AHoldKeepsTheReasonItBeganWith) {
  Harness h;
  h.tick(kTight);
  h.ask("keeper");
  EXPECT_EQ(h.ask("s", GateEvent::subagentStart).reason, "System resources are constrained. New subagent work is waiting.");
  h.tick(Machine{16 * GiB, 1 * GiB, PressureLevel::critical});
  const auto later = h.ask("s", GateEvent::preToolUse, 3000);
  EXPECT_EQ(later.reason, "System resources are constrained. New subagent work is waiting.");
  EXPECT_TRUE(h.policy.stateSnapshot().heldSessions.at(0).isSubagentStart);

  // A stop lets go and forgets the session's activity.
  EXPECT_EQ(h.ask("s", GateEvent::stop), GateResponse::allow());
  EXPECT_FALSE(h.isHeld("s"));
  EXPECT_EQ(h.ask("s").reason, "Memory pressure is critical.");
}

TEST(PausePolicyDecisions, ExternalPressureHoldsAccordingToTheMode) {
  struct Case {
    ExternalPressureMode mode;
    std::optional<std::string> lightReason, heavyReason;  // none: allowed
  };
  const Case cases[] = {
      {ExternalPressureMode::holdHeavyWork, std::nullopt, kHeavyWaits},
      {ExternalPressureMode::neverHold, std::nullopt, std::nullopt},
      {ExternalPressureMode::alwaysHold, "Available memory is below the safety reserve.", "Available memory is below the safety reserve."},
  };
  for (const auto& c : cases) {
    PolicySettings s;
    s.externalPressureMode = c.mode;
    Harness h(s);
    const std::vector sessions{sessionOf(1), sessionOf(2), sessionOf(3, {WorkloadTag::devServer})};
    h.policy.update(externallyPressed(h.now()), sessions);
    ASSERT_TRUE(h.policy.stateSnapshot().pressureIsExternal);
    h.ask("pid:1");
    const auto light = h.ask("pid:2");
    const auto heavy = h.ask("pid:3");
    EXPECT_EQ(light.decision == GateDecision::hold ? light.reason : std::nullopt, c.lightReason) << toString(c.mode);
    EXPECT_EQ(heavy.decision == GateDecision::hold ? heavy.reason : std::nullopt, c.heavyReason) << toString(c.mode);
  }
}

TEST(PausePolicyDecisions, ChangingTheModeDropsHoldsItExempts) {
  PolicySettings s;
  s.externalPressureMode = ExternalPressureMode::alwaysHold;
  Harness h(s);
  const std::vector sessions{sessionOf(1), sessionOf(2), sessionOf(3, {WorkloadTag::docker})};
  SystemSnapshot snap = externallyPressed(h.now());
  snap.cpu.loadAverage1 = 100;
  h.policy.update(snap, sessions);
  h.ask("pid:1");
  h.ask("pid:2");
  h.ask("pid:3");
  h.policy.forceHold("pid:4");
  h.ask("pid:4");
  ASSERT_EQ(h.policy.stateSnapshot().heldSessions.size(), 3u);

  s.externalPressureMode = ExternalPressureMode::holdHeavyWork;
  h.policy.updateSettings(s);
  EXPECT_FALSE(h.isHeld("pid:2"));
  EXPECT_TRUE(h.isHeld("pid:3"));
  EXPECT_TRUE(h.isHeld("pid:4"));  // manual holds are never exempt
  s.externalPressureMode = ExternalPressureMode::neverHold;
  h.policy.updateSettings(s);
  EXPECT_FALSE(h.isHeld("pid:3"));
  EXPECT_TRUE(h.isHeld("pid:4"));
  EXPECT_EQ(h.policy.settings(), s);
}

TEST(PausePolicyDecisions, ReleasesTheOldestHoldThatFitsOnePerUpdate) {
  // Learned footprints: codex sessions need 4 GiB, cursor sessions 1 GiB, opencode 1.5 GiB.
  const Date t = vantiro_test::ManualClock().now();
  auto learned = [&](AgentKind kind, std::uint64_t bytes) {
    return FootprintRecord{WorkloadSignature(kind, WorkloadSet{}), static_cast<double>(bytes), 10, 5, t};
  };
  const FootprintLearner learner({learned(AgentKind::codex, 4 * GiB), learned(AgentKind::cursor, 1 * GiB),
                                      learned(AgentKind::opencode, 1536 * MiB)});
  Harness h({}, learner);
  const std::vector sessions{sessionOf(1), sessionOf(2, {}, 0, 1, AgentKind::codex), sessionOf(3, {}, 0, 1, AgentKind::cursor),
                             sessionOf(4, {}, 0, 1, AgentKind::opencode)};
  Machine busy = kTight;
  busy.load = 100;
  h.tick(busy, sessions);
  h.ask("pid:1");
  for (const char* id : {"pid:2", "pid:3", "pid:4"}) {
    h.clock.advance(1);
    ASSERT_EQ(h.ask(id).decision, GateDecision::hold) << id;
  }

  // 3 GiB above the reserve (2.4 GiB of 16 GiB): the 4 GiB session waits, the next one goes.
  const Machine spare3{16 * GiB, 5798205850};  // 2.4 GiB reserve + 3 GiB
  h.tick(spare3, sessions);
  EXPECT_TRUE(h.isHeld("pid:2"));
  EXPECT_FALSE(h.isHeld("pid:3"));
  EXPECT_TRUE(h.isHeld("pid:4"));
  // pid:3 still has to grow into its 1 GiB: 2 GiB are left, enough for pid:4 but one per update.
  h.tick(spare3, sessions);
  EXPECT_FALSE(h.isHeld("pid:4"));
  EXPECT_TRUE(h.isHeld("pid:2"));
  h.tick(spare3, sessions);
  EXPECT_TRUE(h.isHeld("pid:2"));  // 0.5 GiB left
  EXPECT_EQ(h.ask("pid:3"), GateResponse::allow());  // released sessions go on at their next request

  // Pressure, quick swap growth or a busy CPU release nobody.
  for (Machine blocked : {Machine{16 * GiB, 15 * GiB, PressureLevel::warning}, Machine{16 * GiB, 15 * GiB, PressureLevel::normal, 1 * GiB},
                          Machine{16 * GiB, 15 * GiB, PressureLevel::normal, 0, 100}}) {
    Harness again({}, learner);
    again.tick(busy, sessions);
    again.ask("pid:1");
    ASSERT_EQ(again.ask("pid:3").decision, GateDecision::hold);
    again.clock.advance(60);
    again.tick(blocked, sessions);
    EXPECT_TRUE(again.isHeld("pid:3")) << blocked.swap << " " << blocked.load;
  }
}

TEST(PausePolicyDecisions, ManualOverridesWinInBothModes) {
  Harness h;
  h.tick(kRoomy, {sessionOf(1), sessionOf(2)});
  h.policy.forceHold("pid:1");
  EXPECT_EQ(h.ask("pid:1").reason, kManual);
  EXPECT_EQ(h.ask("pid:1").decision, GateDecision::hold);
  h.policy.clearOverride("pid:1");
  EXPECT_EQ(h.ask("pid:1"), GateResponse::allow());

  h.tick(kTight, {sessionOf(1), sessionOf(2)});
  h.clock.advance(1);
  h.ask("pid:1");
  h.clock.advance(1);
  ASSERT_EQ(h.ask("pid:2").decision, GateDecision::hold);
  h.policy.forceAllow("pid:2");
  EXPECT_FALSE(h.isHeld("pid:2"));
  EXPECT_EQ(h.ask("pid:2"), GateResponse::allow());
  EXPECT_EQ(h.policy.stateSnapshot().updatedAt, h.now());

  // pid:2 is now the one working; holding it by hand lets pid:1 work instead.
  h.policy.forceHold("pid:2");
  h.clock.advance(1);
  EXPECT_EQ(h.ask("pid:2").reason, kManual);
  EXPECT_EQ(h.ask("pid:1"), GateResponse::allow());
  EXPECT_EQ(h.ask("pid:2").decision, GateDecision::hold);
}

TEST(PausePolicyDecisions, AnswersWhateverItIsGiven) {
  PolicySettings s;
  for (double* field : {&s.memoryReserveFraction, &s.memoryRecoveryMarginFraction, &s.recoveryDuration, &s.activeRequestTimeout,
                        &s.maxHoldDuration, &s.cpuLoadLimitPerCore, &s.footprintEWMAAlpha, &s.footprintDecayHalfLife,
                        &s.externalPressureEnterShare, &s.externalPressureLeaveShare})
    *field = std::nan("");
  s.minimumRetryAfterMs = std::numeric_limits<std::int64_t>::min();
  s.maximumRetryAfterMs = std::numeric_limits<std::int64_t>::max();
  Harness h(s);
  h.ask("before any update");
  h.tick(Machine{0, 0, PressureLevel::critical, kMaxBytes, NAN, -4});
  h.clock.advance(-3600);  // the clock goes back an hour
  h.tick(Machine{0, kMaxBytes, PressureLevel::normal, 0}, {sessionOf(1, {}, kMaxBytes)});
  for (GateEvent e : allCases<GateEvent>()) {
    const auto r = h.policy.decide(requestOf("", e, std::numeric_limits<std::int64_t>::max(), -1));
    EXPECT_GE(r.retryAfterMs, 0);
  }
  h.clock.set(dateFromSeconds(NAN));
  EXPECT_NO_THROW(h.ask("nan clock"));
  EXPECT_NO_THROW(h.policy.stateSnapshot());
}

TEST(PausePolicyDecisions, AProcessTwoSessionsListBelongsToTheLaterOneAsInTheRegistry) {
  Harness h;
  AgentSession light = sessionOf(1), heavy = sessionOf(3, {WorkloadTag::devServer});
  ProcessSample shared;
  shared.pid = 50;
  light.processes.push_back(shared);
  heavy.processes.push_back(shared);
  h.policy.update(externallyPressed(h.now()), {light, heavy});
  ASSERT_TRUE(h.policy.stateSnapshot().pressureIsExternal);
  h.ask("pid:1");
  h.clock.advance(1);
  const auto r = h.policy.decide(requestOf("gate-g", GateEvent::preToolUse, 0, 50));
  EXPECT_EQ(r.reason, kHeavyWaits) << "the gate's process counts as the heavy session's";
}

TEST(PausePolicyDecisions, LearnedWorkIsJudgedByThePolicysCurrentSettings) {
  const Date t = vantiro_test::ManualClock().now();
  const FootprintLearner learner({FootprintRecord{WorkloadSignature(AgentKind::cursor, WorkloadSet{}), 1.0 * GiB, 10, 5, t}});
  PolicySettings s;
  s.externalPressureMode = ExternalPressureMode::holdHeavyWork;
  Harness h(s, learner);
  const std::vector sessions{sessionOf(1), sessionOf(2, {}, 0, 1, AgentKind::cursor)};
  h.policy.update(externallyPressed(h.now()), sessions);
  h.ask("pid:1");
  EXPECT_EQ(h.ask("pid:2"), GateResponse::allow());  // 1 GiB is light work by the defaults

  s.dockerMemoryBytes = 512 * MiB;  // now the smallest heavy figure
  h.policy.updateSettings(s);
  EXPECT_EQ(h.ask("pid:2").reason, kHeavyWaits);
}

TEST(PausePolicyDecisions, AFloodOfNewIdsForgetsThoseThatAskedLongestAgoButNoSessionOrChoice) {
  Harness h;
  h.tick(kTight, {sessionOf(1)});
  ASSERT_EQ(h.ask("pid:1"), GateResponse::allow());
  h.policy.forceAllow("chosen");  // a choice for an id that never asked
  h.clock.advance(1);
  ASSERT_EQ(h.ask("quiet").decision, GateDecision::hold);
  h.clock.advance(31);  // "quiet" stops counting as asking; the session is active by its own record
  h.tick(kTight, {withActivity(sessionOf(1), h.now())});

  const std::size_t flood = PausePolicy::kMaxTracks + 100;
  for (std::size_t i = 0; i < flood; ++i) {
    h.clock.advance(0.001);
    ASSERT_EQ(h.ask("gate-" + std::to_string(i)).decision, GateDecision::hold);
  }
  // Room for the session, the choice and the newest gate ids: "quiet" went first, then the oldest.
  std::set<std::string> held;
  for (const auto& s : h.policy.stateSnapshot().heldSessions) held.insert(s.sessionId);
  const std::size_t kept = PausePolicy::kMaxTracks - 2;
  EXPECT_EQ(held.size(), kept);
  EXPECT_FALSE(held.contains("quiet"));
  EXPECT_FALSE(held.contains("gate-" + std::to_string(flood - kept - 1)));
  EXPECT_TRUE(held.contains("gate-" + std::to_string(flood - kept)));
  EXPECT_TRUE(h.policy.overrides().contains("chosen"));
  EXPECT_EQ(h.ask("pid:1"), GateResponse::allow());
}

TEST(PausePolicyDecisions, AnIdOfNoSessionCanBeTheMostRecentlyActive) {
  Harness h;
  h.tick(kRoomy, {sessionOf(1), sessionOf(2)});
  h.ask("pid:1");
  h.clock.advance(1);
  h.ask("loose");  // belongs to no session
  h.clock.advance(1);
  h.tick(kTight, {sessionOf(1), sessionOf(2)});
  EXPECT_EQ(h.ask("pid:1").decision, GateDecision::hold);
  EXPECT_EQ(h.ask("loose"), GateResponse::allow());
  EXPECT_EQ(h.ask("pid:2").decision, GateDecision::hold);
}

TEST(PausePolicyDecisions, AgentsUnderATighterMemoryLimitWaitOnTheRoomUnderIt) {
  const std::string box = "/user.slice/box.scope";
  const auto boxed = [&](std::int32_t root) {
    AgentSession s = sessionOf(root);
    s.processes[0].memoryLimitGroup = box;
    return s;
  };
  const std::vector sessions{boxed(1), boxed(2), sessionOf(3), sessionOf(4)};
  // The machine has plenty; the 2 GiB box the first two agents run in has 100 MiB left.
  const auto snapshot = [&](std::uint64_t boxAvailable, Date at) {
    SystemSnapshot s = snapshotOf(kRoomy, at);
    MemoryLimit limit{box, MemoryLimitHolder::scope, {}};
    limit.memory.physicalBytes = 2 * GiB;
    limit.memory.availableBytes = boxAvailable;
    limit.memory.usedBytes = 2 * GiB - boxAvailable;
    s.memoryLimits = {limit};
    return s;
  };
  Harness h;
  h.policy.update(snapshot(100 * MiB, h.now()), sessions);
  EXPECT_EQ(h.policy.stateSnapshot().mode, PolicyMode::constrained);
  EXPECT_EQ(h.policy.stateSnapshot().reason, "Available memory is below the safety reserve.");
  // In the box only the most recently active agent goes on; outside it every agent does.
  EXPECT_EQ(h.ask("pid:1"), GateResponse::allow());
  h.clock.advance(1);
  EXPECT_EQ(h.ask("pid:3"), GateResponse::allow());
  EXPECT_EQ(h.ask("pid:4"), GateResponse::allow());
  const auto held = h.ask("pid:2");
  EXPECT_EQ(held.decision, GateDecision::hold);
  EXPECT_EQ(held.reason, "Available memory is below the safety reserve.");
  EXPECT_EQ(h.ask("pid:3"), GateResponse::allow());

  // Room under the box again: its held agent is let go on the box's figures, and once the box has
  // stayed recovered the whole policy is back to normal.
  h.clock.advance(1);
  h.policy.update(snapshot(1900 * MiB, h.now()), sessions);
  EXPECT_FALSE(h.isHeld("pid:2"));
  EXPECT_EQ(h.ask("pid:2"), GateResponse::allow());
  h.clock.advance(31);
  h.policy.update(snapshot(1900 * MiB, h.now()), sessions);
  EXPECT_EQ(h.policy.stateSnapshot().mode, PolicyMode::normal);

  // The app inside the same box: its memory is the box's, so the box is no separate domain and an
  // agent outside it waits behind the one working inside.
  Harness inside;
  SystemSnapshot same = snapshot(100 * MiB, inside.now());
  same.ownMemoryLimit = box;
  same.memory = same.memoryLimits[0].memory;
  inside.policy.update(same, sessions);
  EXPECT_EQ(inside.ask("pid:1"), GateResponse::allow());
  inside.clock.advance(1);
  EXPECT_EQ(inside.ask("pid:3").decision, GateDecision::hold);
  EXPECT_EQ(inside.ask("pid:1"), GateResponse::allow());
}

TEST(PausePolicyDecisions, ACallWaitsWhileCallsInFlightStillNeedTheRoomItWouldGrowInto) {
  constexpr const char* kRoomForCalls = "Work already running needs the free memory. This agent waits for room.";
  // 16 GiB with its 2.4 GiB reserve: 8 GiB available leaves 5.6 GiB of room, enough for one call
  // that grows by 4 GiB and not for two.
  Harness h;
  const Machine roomy{16 * GiB, 8 * GiB};
  auto at = [](std::uint64_t resident) {
    return std::vector{sessionOf(1, {}, resident), sessionOf(2), sessionOf(3)};
  };
  h.tick(roomy, at(100 * MiB));
  // Nothing learned yet: calls go as the room allows, and one is watched while it grows.
  EXPECT_EQ(h.ask("pid:1"), GateResponse::allow());
  h.clock.advance(5);
  h.tick(Machine{16 * GiB, 4 * GiB}, at(4 * GiB + 100 * MiB));
  h.clock.advance(5);
  h.tick(roomy, at(100 * MiB));
  EXPECT_EQ(h.ask("pid:1"), GateResponse::allow());  // its first call grew by 4 GiB; a second begins
  EXPECT_TRUE(h.policy.watchesCalls());

  // The second call has yet to grow: another 4 GiB call does not fit beside it, though memory looks fine.
  const auto waiting = h.ask("pid:2");
  EXPECT_EQ(waiting, (GateResponse{GateDecision::hold, waiting.retryAfterMs, kRoomForCalls}));
  EXPECT_TRUE(h.isHeld("pid:2"));
  // Grown, it holds its memory, and what is left is too little.
  h.clock.advance(5);
  h.tick(Machine{16 * GiB, 4 * GiB}, at(4 * GiB + 100 * MiB));
  EXPECT_EQ(h.ask("pid:2").decision, GateDecision::hold);
  // Back where it began, the call is done with memory even before its session asks again.
  h.clock.advance(5);
  h.tick(roomy, at(100 * MiB));
  EXPECT_EQ(h.ask("pid:2"), GateResponse::allow());
  EXPECT_FALSE(h.isHeld("pid:2"));
  h.ask("pid:2", GateEvent::stop);
  EXPECT_FALSE(h.policy.watchesCalls());
  EXPECT_EQ(h.ask("pid:2"), GateResponse::allow());
  EXPECT_EQ(h.ask("pid:3").decision, GateDecision::hold);
  // An agent that started a moment ago asks before any sample has met it: its kind answers for it.
  EXPECT_EQ(h.ask("just-started").decision, GateDecision::hold);

  // Alone, a call always goes, whatever it is expected to take: waiting would free nothing.
  h.clock.advance(5);
  h.tick(Machine{16 * GiB, 3 * GiB}, at(100 * MiB));
  h.ask("pid:2", GateEvent::stop);
  h.ask("just-started", GateEvent::stop);
  EXPECT_EQ(h.ask("pid:3"), GateResponse::allow());
}

TEST(PausePolicyDecisions, ACallPlacedElsewhereIsMeasuredByItsAgentsPid) {
  // The engine places requests itself and strips the agent's pid; the call of an agent no sample
  // has met yet is still found, by that pid, once one does.
  Harness h;
  const Machine roomy{16 * GiB, 8 * GiB};
  h.tick(roomy, {});
  GateRequest first = requestOf("gate-a");
  EXPECT_EQ(h.policy.decidePlaced(first, 41), GateResponse::allow());
  auto grown = [](std::uint64_t resident) { return std::vector{sessionOf(41, {}, resident)}; };
  h.clock.advance(1);
  h.tick(roomy, grown(100 * MiB));
  h.clock.advance(5);
  h.tick(Machine{16 * GiB, 4 * GiB}, grown(4 * GiB));
  // Another new agent asks while that call holds its 4 GiB: its kind is now known to take that much.
  EXPECT_EQ(h.policy.decidePlaced(requestOf("gate-b"), 42).decision, GateDecision::hold);
}

TEST(PausePolicyDecisions, ReleasesCountWhatCallsInFlightStillGrowInto) {
  Harness h;
  const auto sessions = std::vector{sessionOf(1), sessionOf(2), sessionOf(3)};
  auto grown = [&](std::uint64_t first) {
    return std::vector{sessionOf(1, {}, first), sessionOf(2), sessionOf(3)};
  };
  // pid:1 learns that its calls grow by 3 GiB.
  h.tick(kRoomy, sessions);
  h.ask("pid:1");
  h.clock.advance(5);
  h.tick(kRoomy, grown(3 * GiB + 100 * MiB));
  h.clock.advance(5);
  h.tick(kRoomy, sessions);
  h.ask("pid:1");  // a new call, with 3 GiB still to grow
  // Memory runs short; the others are held.
  h.clock.advance(1);
  h.tick(kTight, sessions);
  ASSERT_EQ(h.ask("pid:2").decision, GateDecision::hold);
  ASSERT_EQ(h.ask("pid:3").decision, GateDecision::hold);
  // 4 GiB above the reserve: 3 GiB are spoken for by pid:1's call, so a session whose calls grow
  // by 3 GiB (its kind's, learned from pid:1) stays held; once the call has grown, one goes.
  const Machine spare4{16 * GiB, 6871947674};  // 2.4 GiB reserve + 4 GiB
  h.tick(spare4, sessions);
  EXPECT_TRUE(h.isHeld("pid:2"));
  EXPECT_TRUE(h.isHeld("pid:3"));
  h.tick(spare4, grown(3 * GiB + 100 * MiB));
  EXPECT_FALSE(h.isHeld("pid:2") && h.isHeld("pid:3"));
}
