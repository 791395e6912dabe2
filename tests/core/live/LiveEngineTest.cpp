/*
 * Unit tests of the live engine with a manual clock and a fake process controller, whose table
 * gives each pid's parent. A fixture builds one engine. The tests feed it snapshots of two
 * sessions, roots 100 and 200, with a chosen amount of available memory, then send gate requests
 * through `decide` and read the results from the returned and stored dashboards and from the
 * events the handler records. Other tests stall or break the controller's parent lookups to check
 * that decisions do not wait on each other and that faults let agents go. A few tests cover
 * `plainHoldReason` and `LevelTracker` directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/live/LiveEngine.hpp"
#include "support/Eventually.hpp"
#include "support/Fakes.hpp"

using namespace lumereth;
using vantiro_test::FakeProcessController;
using vantiro_test::ManualClock;

namespace {

// One mebibyte in bytes, used for the process and memory sizes below.
constexpr std::uint64_t kMiB = 1024 * 1024;

// `name` is copied into `name` before it is moved into `arguments`; the order matters because of
// the move.
ProcessSample process(std::int32_t pid, std::int32_t ppid, std::string name, std::uint64_t rss = 100 * kMiB) {
  ProcessSample p;
  p.pid = pid;
  p.ppid = ppid;
  p.name = name;
  p.arguments = {std::move(name)};
  p.residentBytes = rss;
  return p;
}

/// Two Claude Code sessions (roots 100 and 200, each with a child) on a machine whose available
/// memory is `availableMiB` of 16 GiB.
SystemSnapshot snapshot(Date at, std::uint64_t availableMiB, PressureLevel pressure = PressureLevel::normal) {
  // Physical memory is 16384 MiB, so 15 % of it is the 2458 MiB reserve used in the tests below.
  SystemSnapshot s;
  s.timestamp = at;
  s.memory.physicalBytes = 16384 * kMiB;
  s.memory.availableBytes = availableMiB * kMiB;
  s.memory.usedBytes = s.memory.physicalBytes - s.memory.availableBytes;
  s.memory.pressure = pressure;
  s.cpu.coreCount = 8;
  s.processes = {process(1, 0, "init"), process(100, 1, "claude"), process(101, 100, "zsh"),
                 process(200, 1, "claude"), process(201, 200, "zsh")};
  return s;
}

// The pid is optional, so tests can send a request that names no process.
GateRequest request(std::string session, std::optional<std::int32_t> pid, GateEvent event = GateEvent::preToolUse) {
  GateRequest r;
  r.sessionId = std::move(session);
  r.agent = AgentKind::claudeCode;
  r.event = event;
  r.agentPID = pid;
  return r;
}

// Throws on a missing id, so a test that looks up a vanished session fails with the session's
// name.
const AgentSession& sessionNamed(const ui::Dashboard& d, const std::string& id) {
  for (const auto& s : d.sessions)
    if (s.id == id) return s;
  throw std::runtime_error("no session " + id);
}

// `clock` and `processes` are declared before `engine`, so they are built before the engine that
// uses them.
struct EngineFixture : ::testing::Test {
  ManualClock clock;
  std::shared_ptr<FakeProcessController> processes = std::make_shared<FakeProcessController>();
  LiveEngine engine{PolicySettings{}, std::nullopt, processes, clock.function()};
  // The handler can run on decider threads, so `events` is only touched under this mutex.
  std::mutex eventsMutex;
  std::vector<LiveEngine::Event> events;

  void SetUp() override {
    // 101 → 100 and 201 → 200 are the sessions' shells, and 5000 → 101 → 100 can only be reached
    // by walking parents.
    processes->table[101] = {100, true, true};
    processes->table[201] = {200, true, true};
    processes->table[5000] = {101, true, true};  // a tool the agent runs, below its shell
    engine.setEventHandler([this](LiveEngine::Event e) {
      std::lock_guard lock(eventsMutex);
      events.push_back(e);
    });
  }
};

}  // namespace

// A user hold alone does not make a session managed: with no gate request, nothing is held and no
// override is shown.
TEST_F(EngineFixture, SessionsWithoutGateTrafficAreUnmanagedEvenWithAUserChoice) {
  engine.forceHold("pid:100");
  const auto d = engine.ingest(snapshot(clock.now(), 8000));
  ASSERT_EQ(d.sessions.size(), 2u);
  EXPECT_EQ(sessionNamed(d, "pid:100").gateState, GateState::unknown);
  EXPECT_TRUE(d.holds.empty());
  EXPECT_TRUE(d.overrides.empty());
  EXPECT_EQ(d.level, ui::Level::normal);
}

// Pid 5000 is not in the snapshot, so the engine binds it by walking 5000 → 101 → 100.
TEST_F(EngineFixture, RequestsBindThroughTheParentChainAndReportActivity) {
  engine.ingest(snapshot(clock.now(), 8000));
  clock.advance(1);
  EXPECT_EQ(engine.decide(request("gate-a", 5000)).decision, GateDecision::allow);
  EXPECT_EQ(engine.decidedRequestCount(), 1);
  {
    std::lock_guard lock(eventsMutex);
    EXPECT_EQ(events, std::vector<LiveEngine::Event>{LiveEngine::Event::gateStateChanged});
  }
  const auto d = *engine.dashboard();
  const auto& s = sessionNamed(d, "pid:100");
  EXPECT_EQ(s.gateState, GateState::running);
  EXPECT_EQ(s.lastActivity, clock.now());
  EXPECT_EQ(sessionNamed(d, "pid:200").gateState, GateState::unknown);
}

// No session claims pid 7000, so the walk reads 7000 → 6000 and then 6000 → 1. That is two
// lookups, the value `walked` must equal.
TEST_F(EngineFixture, AnAgentsAncestryIsReadOnceASecond) {
  processes->table[7000] = {6000, true, true};  // an agent no session claims, yet
  processes->table[6000] = {1, true, true};
  engine.ingest(snapshot(clock.now(), 8000));
  engine.decide(request("x-1", 7000));
  const int walked = processes->parentPIDCalls;
  EXPECT_EQ(walked, 2);
  clock.advance(0.5);
  engine.decide(request("x-1", 7000));
  engine.decide(request("x-2", 7000));
  EXPECT_EQ(processes->parentPIDCalls, walked) << "the chain read half a second ago stands";

  // Its parent now runs below a session's shell: a chain a second old is read again, and binds.
  processes->table[6000].ppid = 101;
  clock.advance(0.5);
  engine.decide(request("x-1", 7000));
  EXPECT_GT(processes->parentPIDCalls, walked);
  EXPECT_EQ(sessionNamed(*engine.dashboard(), "pid:100").gateState, GateState::running);
}

TEST_F(EngineFixture, UnmatchedRequestsRaiseOnlyTheUnknownSessionEvent) {
  engine.ingest(snapshot(clock.now(), 8000));
  engine.decide(request("stranger", std::nullopt));
  engine.decide(request("stranger", std::nullopt));
  std::lock_guard lock(eventsMutex);
  EXPECT_EQ(events, std::vector<LiveEngine::Event>{LiveEngine::Event::unknownGateSession});
}

// With no controller there are no parent lookups: 5000 stays unbound, while 201 is listed in the
// snapshot and binds.
TEST_F(EngineFixture, WithoutAControllerOnlyDirectPidsBind) {
  LiveEngine bare{PolicySettings{}, std::nullopt, nullptr, clock.function()};
  bare.ingest(snapshot(clock.now(), 8000));
  bare.decide(request("gate-a", 5000));  // only reachable through parent lookups
  bare.decide(request("gate-b", 201));
  const auto d = *bare.dashboard();
  EXPECT_EQ(sessionNamed(d, "pid:100").gateState, GateState::unknown);
  EXPECT_EQ(sessionNamed(d, "pid:200").gateState, GateState::running);
}

TEST_F(EngineFixture, PolicyAndUserHoldsShowTheirReasons) {
  engine.ingest(snapshot(clock.now(), 8000));
  engine.decide(request("gate-b", 201));
  clock.advance(1);
  engine.decide(request("gate-a", 101));  // the most recently active session keeps working
  clock.advance(1);
  // 2000 MiB is below 2458 but above 1229, so the level is constrained rather than critical.
  engine.ingest(snapshot(clock.now(), 2000));  // below the reserve (2458 MiB), above half of it
  clock.advance(1);
  const Date heldAt = clock.now();
  // Session 200 was active less recently than session 100, so it is the one held.
  EXPECT_EQ(engine.decide(request("gate-b", 201)).decision, GateDecision::hold);
  clock.advance(1);
  engine.forceHold("pid:100");
  const Date userAt = clock.now();

  const auto d = *engine.dashboard();
  EXPECT_EQ(d.level, ui::Level::constrained);
  ASSERT_EQ(d.holds.count("pid:200"), 1u);
  // The fields are the reason, the time of the hold and whether the user set it.
  EXPECT_EQ(d.holds.at("pid:200"), (ui::HoldInfo{"Available memory is below the safety reserve", heldAt, false}));
  ASSERT_EQ(d.holds.count("pid:100"), 1u);
  EXPECT_EQ(d.holds.at("pid:100"), (ui::HoldInfo{"Held by you", userAt, true}));
  EXPECT_EQ(d.overrides.at("pid:100"), ui::SessionOverride::hold);
  EXPECT_EQ(d.heldCount(), 2u);

  engine.setPaused(true);
  const auto paused = *engine.dashboard();
  EXPECT_TRUE(paused.isPaused);
  EXPECT_EQ(paused.level, ui::Level::normal);
  EXPECT_TRUE(paused.holds.empty());
  // Pausing lets every session run and drops the level and the holds.
  for (const auto& s : paused.sessions) EXPECT_EQ(s.gateState, GateState::running) << s.id;
}

TEST_F(EngineFixture, PressureFromOtherAppsLetsLightSessionsGoAndSaysSo) {
  engine.ingest(snapshot(clock.now(), 8000));
  engine.decide(request("gate-b", 201));
  clock.advance(1);
  engine.decide(request("gate-a", 101));
  clock.advance(1);
  engine.ingest(snapshot(clock.now(), 2000));
  clock.advance(1);
  ASSERT_EQ(engine.decide(request("gate-b", 201)).decision, GateDecision::hold);
  ASSERT_EQ(engine.dashboard()->holds.count("pid:200"), 1u);
  EXPECT_FALSE(engine.dashboard()->externalPressure) << "the agents fill the memory themselves";

  // Another app takes 12 GiB: the agents hold a small share, and their light work may go on.
  auto crowded = snapshot(clock.now(), 2000);
  // A 12288 MiB browser holds far more memory than the two sessions, so the shortage is counted as
  // external.
  crowded.processes.push_back(process(900, 1, "browser", 12288 * kMiB));
  clock.advance(1);
  const auto d = engine.ingest(crowded);
  EXPECT_EQ(d.externalPressure, ExternalPressureMode::holdHeavyWork);
  EXPECT_TRUE(d.holds.empty()) << "the registry no longer reports the hold the policy let go";
  EXPECT_EQ(sessionNamed(d, "pid:200").gateState, GateState::running);

  engine.setPaused(true);
  EXPECT_FALSE(engine.dashboard()->externalPressure) << "paused: nothing is held, so nothing to explain";
}

/// A controller whose parent lookups wait until the test lets them go: a slow /proc.
struct StallingController : FakeProcessController {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  mutable std::atomic<bool> entered{false};
  std::optional<std::int32_t> parentPID(std::int32_t pid) const override {
    if (pid == 7000) {
      entered = true;
      released.wait();
    }
    return FakeProcessController::parentPID(pid);
  }
};

// The stalled walk is for pid 7000. The second request uses pid 101, which the snapshot lists, and
// must be answered within two seconds.
TEST_F(EngineFixture, ASlowParentWalkKeepsNoOtherDecisionWaiting) {
  auto slow = std::make_shared<StallingController>();
  slow->table = processes->table;
  LiveEngine walker{PolicySettings{}, std::nullopt, slow, clock.function()};
  walker.ingest(snapshot(clock.now(), 8000));
  auto walking = std::async(std::launch::async, [&] { return walker.decide(request("stranger", 7000)); });
  ASSERT_TRUE(vantiro_test::eventually([&] { return slow->entered.load(); }, 2));
  auto other = std::async(std::launch::async, [&] {
    walker.dashboard();
    return walker.decide(request("gate-a", 101));
  });
  const bool answered = other.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // The lookup is released whether or not the other request was answered, so `walking.get()`
  // cannot block forever.
  slow->release.set_value();
  EXPECT_TRUE(answered) << "a decision waited for another request's walk up the process tree";
  EXPECT_EQ(walking.get().decision, GateDecision::allow);
}

// Every parent lookup throws. Even on a constrained machine the engine answers allow, and it
// tallies the failures.
TEST_F(EngineFixture, AFailedDecisionLetsTheAgentGoAndIsReportedOnce) {
  struct Broken : FakeProcessController {
    std::optional<std::int32_t> parentPID(std::int32_t) const override { throw std::runtime_error("/proc vanished"); }
  };
  LiveEngine broken{PolicySettings{}, std::nullopt, std::make_shared<Broken>(), clock.function()};
  broken.ingest(snapshot(clock.now(), 2000));
  EXPECT_FALSE(broken.takeDecisionFaults());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(broken.decide(request("stranger", 7000)), GateResponse::allow());
  // Three failures are reported as one count, together with the message text.
  EXPECT_EQ(broken.takeDecisionFaults(), (FaultTally::Report{3, "/proc vanished"}));
  EXPECT_FALSE(broken.takeDecisionFaults()) << "each fault is reported once";
}

// Whitespace and trailing dots are removed; an empty result or no reason gives the default text.
TEST(PlainHoldReason, TrimsAndDropsTrailingStops) {
  EXPECT_EQ(plainHoldReason(std::string("  Memory is short...\n")), "Memory is short");
  EXPECT_EQ(plainHoldReason(std::string(" .. ")), "Waiting for room");
  EXPECT_EQ(plainHoldReason(std::nullopt), "Waiting for room");
}

// Traced: 60 enters critical, 90 stays critical, 120 leaves it for constrained, and 90 now stays
// constrained. Critical system pressure forces critical even at 900 available, and normal mode
// gives normal even at 10 bytes. Afterwards, 90 gives constrained.
TEST(LevelTracker, CriticalIsEnteredBelowHalfTheReserveAndLeftAboveThreeQuarters) {
  LevelTracker tracker;
  MemoryStats m;
  m.physicalBytes = 1000;
  struct Step { PolicyMode mode; std::uint64_t available; PressureLevel pressure; ui::Level expected; };
  // The reserve is 150 bytes: 40 % of it is 60, 60 % is 90, 80 % is 120.
  const Step steps[] = {
      {PolicyMode::constrained, 60, PressureLevel::normal, ui::Level::critical},
      {PolicyMode::constrained, 90, PressureLevel::normal, ui::Level::critical},
      {PolicyMode::constrained, 120, PressureLevel::normal, ui::Level::constrained},
      {PolicyMode::constrained, 90, PressureLevel::normal, ui::Level::constrained},
      {PolicyMode::constrained, 900, PressureLevel::critical, ui::Level::critical},
      {PolicyMode::normal, 10, PressureLevel::critical, ui::Level::normal},
      {PolicyMode::constrained, 90, PressureLevel::normal, ui::Level::constrained},
  };
  for (const auto& step : steps) {
    m.availableBytes = step.available;
    m.pressure = step.pressure;
    EXPECT_EQ(tracker.level(step.mode, m, 0.15), step.expected) << step.available;
  }
}

// The dashboard's time is the later of the snapshot's time and the clock's time: 30 s ahead of the
// clock at first, then the clock once it passes that.
TEST_F(EngineFixture, DashboardNeverRunsBehindTheSnapshot) {
  const Date ahead = addSeconds(clock.now(), 30);
  EXPECT_EQ(engine.ingest(snapshot(ahead, 8000)).timestamp, ahead);
  EXPECT_EQ(engine.dashboard()->timestamp, ahead);
  clock.advance(60);
  EXPECT_EQ(engine.dashboard()->timestamp, clock.now());
}

TEST_F(EngineFixture, VanishedSessionsLoseOverridesAndTheirGateIds) {
  engine.ingest(snapshot(clock.now(), 8000));
  engine.decide(request("gate-b", 201));
  engine.forceAllow("pid:200");
  EXPECT_EQ(engine.dashboard()->overrides.count("pid:200"), 1u);

  auto without = snapshot(clock.now(), 8000);
  // The first three entries are init, 100 and 101, so session 200 is gone.
  without.processes.resize(3);  // session 200 ended
  clock.advance(1);
  const auto d = engine.ingest(without);
  EXPECT_EQ(d.sessions.size(), 1u);
  EXPECT_TRUE(d.overrides.empty());
  // Its process ids now belong to nobody: a new gate with the old pid starts unmatched.
  engine.decide(request("gate-b", 201));
  std::lock_guard lock(eventsMutex);
  EXPECT_EQ(events.back(), LiveEngine::Event::unknownGateSession);
}

// The hold names pid 300 while no session with that id is listed.
TEST_F(EngineFixture, AChoiceForASessionThatHadGoneIsForgottenEverywhere) {
  engine.ingest(snapshot(clock.now(), 8000));
  engine.forceHold("pid:300");  // the session ended between the picture and the click
  clock.advance(1);
  engine.ingest(snapshot(clock.now(), 8000));
  auto reused = snapshot(clock.now(), 8000);
  // A new process with the old pid shows no override and is allowed.
  reused.processes.push_back(process(300, 1, "claude"));  // a new session on the old pid
  clock.advance(1);
  EXPECT_TRUE(engine.ingest(reused).overrides.empty());
  EXPECT_EQ(engine.decide(request("gate-c", 300)).decision, GateDecision::allow)
      << "a choice the dashboard no longer shows must not hold anyone";
}

// `orphans()` reads only the latest tick, and is empty before any tick.
TEST_F(EngineFixture, OrphansComeFromTheLatestTick) {
  EXPECT_TRUE(engine.orphans().empty());
  auto s = snapshot(clock.now(), 8000);
  auto vite = process(300, 1, "node");
  vite.arguments = {"node", "/work/app/node_modules/vite/bin/vite.js"};
  // A node process running a vite script, started seven hours ago under init, owned by the
  // controller's user.
  vite.startTime = addSeconds(clock.now(), -7 * 3600);
  vite.userID = processes->user;
  s.processes.push_back(vite);
  engine.ingest(s);
  ASSERT_EQ(engine.orphans().size(), 1u);
  EXPECT_TRUE(engine.orphan(300));
  EXPECT_FALSE(engine.orphan(100));
}

TEST_F(EngineFixture, DecisionsAndTicksRunConcurrently) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> gates;
  std::atomic<int> answered{0};
  for (int t = 0; t < 4; ++t)
    gates.emplace_back([&, t] {
      int i = 0;
      while (!stop) {
        // Odd threads send pid 101, which the snapshot lists, and even threads send pid 5000,
        // which needs a parent walk.
        engine.decide(request("gate-" + std::to_string(t) + "-" + std::to_string(i++ % 5), (t % 2) ? 101 : 5000));
        ++answered;
      }
    });
  for (int tick = 0; tick < 200; ++tick) {
    clock.advance(0.5);
    // Available memory switches between 1000 and 9000 MiB every ten ticks.
    engine.ingest(snapshot(clock.now(), tick % 20 < 10 ? 1000 : 9000));
    // Pauses at ticks 0 and 100 and resumes at 50 and 150.
    if (tick % 50 == 0) engine.setPaused(tick % 100 == 0);
    engine.dashboard();
  }
  stop = true;
  for (auto& g : gates) g.join();
  EXPECT_GT(answered.load(), 0);
  // Every answered request is counted, even while ticks and pauses run at the same time.
  EXPECT_EQ(engine.decidedRequestCount(), answered.load());
}
