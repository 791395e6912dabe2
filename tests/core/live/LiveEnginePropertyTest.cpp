// Drives the live engine through its public operations with random machines, process tables, gate
// requests, user choices, pauses and settings from a fixed seed, and checks what must always hold
// in its answers and its dashboards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "core/live/LiveEngine.hpp"
#include "support/Fakes.hpp"

using namespace lumereth;
using vantiro_test::FakeProcessController;
using vantiro_test::ManualClock;

namespace {

// Byte sizes for the memory figures in the snapshots; `MiB` is 64-bit, so `16 * GiB` and `24 *
// GiB` do not overflow.
constexpr std::uint64_t MiB = 1024ull * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;
// Six agent roots: those with `root % 20 != 0` (10, 30, 50) run "claude", and 20, 40 and 60 run
// "codex". Each root r owns pids r+1 to r+3.
constexpr std::int32_t kRoots[] = {10, 20, 30, 40, 50, 60};
// These three texts are compared word for word with the engine's answers, so they must match the
// engine's reasons exactly.
const std::string kManualReason = "A manual setting holds this agent.";
const std::string kCallsWaitReason = "Work already running needs the free memory. This agent waits for room.";
const std::string kMaximumHoldReason = "The maximum hold time ended.";

// `arguments` copies `name` before the next line moves it into `name`. Swapping the two lines
// would leave `arguments` with a moved-from string.
ProcessSample process(std::int32_t pid, std::int32_t ppid, std::string name, std::uint64_t rss) {
  ProcessSample p;
  p.pid = pid;
  p.ppid = ppid;
  p.arguments = {name};
  p.name = std::move(name);
  p.residentBytes = rss;
  return p;
}

// Linear search by id. The pointer refers into `d` and is only valid while that dashboard lives;
// it is null when no session has the id.
const AgentSession* sessionNamed(const ui::Dashboard& d, const std::string& id) {
  for (const auto& s : d.sessions)
    if (s.id == id) return &s;
  return nullptr;
}

/// The agent trees the snapshots draw from: root → shell (root+1) → tool (root+2), and a process
/// below the tool (root+3) that no snapshot lists, so only the parent walk finds its session.
struct World {
  // Gate g draws its tree from `kRoots[g % 6]` and its pid from `pids[g % 5]`. For example, gate-7
  // gets root 20 and pid 22, gate-3 gets pid 999, which no table lists, and gate-4 gets -1, which
  // later means no pid is sent.
  explicit World(unsigned seed) : rng(seed) {
    for (std::int32_t root : kRoots) {
      processes->table[root + 1] = {root, true, true};
      processes->table[root + 2] = {root + 1, true, true};
      processes->table[root + 3] = {root + 2, true, true};
    }
    for (int g = 0; g < 12; ++g) {
      const std::int32_t root = kRoots[g % 6];
      const std::int32_t pids[] = {root + 3, root + 1, root + 2, 999, -1};
      gatePID["gate-" + std::to_string(g)] = pids[g % 5];
    }
  }

  // Every random draw comes from the one `rng`, so the order of calls fixes the whole run for a
  // seed. Reordering or adding a draw changes every later snapshot and request.
  SystemSnapshot drawSnapshot() {
    // Tight and roomy spells of a few ticks each, so that episodes both start and end.
    if (chance(0.12)) tight = !tight;
    SystemSnapshot s;
    s.timestamp = clock.now();
    s.memory.physicalBytes = 16 * GiB;
    // A tight spell leaves 5 to 15 % of 16 GiB available, and a roomy one 25 to 100 %.
    s.memory.availableBytes =
        static_cast<std::uint64_t>(16.0 * GiB * (tight ? 0.05 + 0.1 * unit() : 0.25 + 0.75 * unit()));
    s.memory.usedBytes = s.memory.physicalBytes - s.memory.availableBytes;
    s.memory.pressure =
        tight && chance(0.3) ? (chance(0.5) ? PressureLevel::warning : PressureLevel::critical) : PressureLevel::normal;
    // Swap grows by up to 599 MiB only on tight ticks that win the 30 % draw. Otherwise it drops
    // to zero one time in five, and else keeps its last value.
    swap = tight && chance(0.3) ? swap + pick(600) * MiB : (chance(0.2) ? 0 : swap);
    s.memory.swapUsedBytes = swap;
    s.cpu.coreCount = 8;
    // A load of 50 on 8 cores on about one tick in ten.
    s.cpu.loadAverage1 = chance(0.1) ? 50 : 2;
    s.processes.push_back(process(1, 0, "init", 10 * MiB));
    const char* tools[] = {"node", "vite", "docker", "python3", "zsh"};
    for (std::int32_t root : kRoots) {
      // Each tree is left out one tick in five, so sessions disappear and come back.
      if (chance(0.2)) continue;
      ProcessSample agent = process(root, 1, root % 20 ? "claude" : "codex", pick(3000) * MiB);
      // The start time depends only on the root, so a tree that comes back shows the same start
      // time as before.
      agent.startTime = dateFromSeconds(1'600'000'000 + root);
      agent.workingDirectory = "/work/p" + std::to_string(root);
      s.processes.push_back(std::move(agent));
      s.processes.push_back(process(root + 1, root, "zsh", pick(500) * MiB));
      s.processes.push_back(process(root + 2, root + 1, tools[pick(5)], pick(500) * MiB));
    }
    // A stale second sample of a tool that names another tree as its parent: the process still
    // belongs to one session only.
    if (chance(0.15)) s.processes.push_back(process(12, 21, "node", 50 * MiB));
    // Spells in which another app takes most of the memory.
    if (chance(0.1)) otherApp = !otherApp;
    // At 24 GiB this process alone is larger than the 16 GiB of physical memory.
    if (otherApp) s.processes.push_back(process(5000, 1, "render", 24 * GiB));
    // The shuffle starts after the first entry, so init always stays first, while the agent, shell
    // and tool samples come in random order.
    std::shuffle(s.processes.begin() + 1, s.processes.end(), rng);
    return s;
  }

  bool chance(double p) { return unit() < p; }
  double unit() { return std::uniform_real_distribution<double>(0, 1)(rng); }
  // Returns a value from 0 to n−1; n must be at least 1.
  std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }

  std::mt19937 rng;
  ManualClock clock;
  std::shared_ptr<FakeProcessController> processes = std::make_shared<FakeProcessController>();
  // Gate id → the pid its requests send; a value of zero or below means the request carries no
  // pid.
  std::map<std::string, std::int32_t> gatePID;
  std::uint64_t swap = 0;
  bool tight = false;
  bool otherApp = false;
};

// Tallies of the situations the run reached, checked against minimums at the end.
struct Counts {
  int ticks = 0, holds = 0, holdsEnded = 0, returnsToNormal = 0, userHolds = 0, placed = 0, externalTicks = 0;
};

void runProperties(unsigned seed, ExternalPressureMode mode) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  World w(seed);
  PolicySettings settings;
  settings.externalPressureMode = mode;
  settings.maxHoldDuration = 300;
  // The engine reads time only through the manual clock, so each `advance` below is the only way
  // time moves for it.
  LiveEngine engine(settings, std::nullopt, w.processes, w.clock.function());

  ui::Dashboard latest;                          // of the last tick
  std::map<std::int32_t, std::string> ownerOf;   // every listed process → its one session
  std::set<std::string> userHeld, userAllowed;   // the user's choices still in force
  std::set<std::string> escaped;                 // user holds ended by the maximum hold
  std::set<std::string> policyHeld;              // sessions whose last answer was an automatic hold
  std::map<std::string, std::int64_t> heldFor;   // what each gate reports as its time held
  bool paused = false;
  Date latestDecision = distantPast();
  Counts n;

  // Predicts which session a request should reach, using the last tick's dashboard. First it tries
  // the gate's own id as a listed session id (the "pid:" form), then the owner of the request's
  // pid. A pid such as root+3 is not listed, so it yields nothing, and the session checks below
  // are skipped even though the engine may still bind it by walking parents.
  auto session = [&](const GateRequest& r) -> std::optional<std::string> {
    if (sessionNamed(latest, r.sessionId)) return r.sessionId;
    if (r.agentPID)
      if (auto it = ownerOf.find(*r.agentPID); it != ownerOf.end()) return it->second;
    return std::nullopt;
  };

  latest = engine.ingest(w.drawSnapshot());  // every check below reads a dashboard
  // Each step picks one action by `roll`: 25 % ticks, 60 % decisions, 11 % user choices, 2.5 %
  // pause changes and 1.5 % setting changes.
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const double roll = w.unit();
    if (roll < 0.25) {
      // One tick in twenty moves the clock back five seconds; the others move it forward 0 to 14
      // seconds.
      w.clock.advance(w.chance(0.05) ? -5.0 : static_cast<double>(w.pick(15)));
      const ui::Level before = latest.level;
      latest = engine.ingest(w.drawSnapshot());
      ++n.ticks;
      // `ownerOf` is rebuilt from this tick alone. `emplace` fails when a pid is already owned,
      // which is how a pid listed under two sessions shows up.
      ownerOf.clear();
      std::set<std::string> present;
      for (const auto& s : latest.sessions) {
        present.insert(s.id);
        for (const auto& p : s.processes) EXPECT_TRUE(ownerOf.emplace(p.pid, s.id).second) << p.pid << " in two sessions";
      }
      // The user's choices end with their sessions.
      std::erase_if(userHeld, [&](const auto& id) { return !present.contains(id); });
      std::erase_if(userAllowed, [&](const auto& id) { return !present.contains(id); });
      std::erase_if(policyHeld, [&](const auto& id) { return !present.contains(id); });
      if (paused) {
        EXPECT_EQ(latest.level, ui::Level::normal);
        EXPECT_TRUE(latest.holds.empty());
        EXPECT_FALSE(latest.externalPressure);
      }
      // A return to normal ends the episode, so the maximum-hold escapes and the automatic holds
      // recorded during it no longer apply.
      if (before != ui::Level::normal && latest.level == ui::Level::normal) {
        ++n.returnsToNormal;
        escaped.clear();
        policyHeld.clear();
      }
      if (latest.externalPressure) ++n.externalTicks;
      // Reading the optional `externalPressure` against `neverHold` is true only when the
      // dashboard reports that mode.
      if (latest.externalPressure == ExternalPressureMode::neverHold) {
        // Nothing is held for the machine's sake while other apps cause the shortage.
        for (const auto& [id, hold] : latest.holds) EXPECT_TRUE(hold.byUser) << id;
      }
    } else if (roll < 0.85) {
      // Decisions move the clock forward a little, at times no decision had before.
      w.clock.advance(0.001 * static_cast<double>(1 + w.pick(3000)));
      GateRequest r;
      r.agent = AgentKind::claudeCode;
      if (w.chance(0.7)) {
        r.sessionId = "gate-" + std::to_string(w.pick(12));
        // Only positive pids are sent, so gates mapped to -1 send no pid.
        if (w.gatePID[r.sessionId] > 0) r.agentPID = w.gatePID[r.sessionId];
        if (w.chance(0.5)) r.workingDirectory = "/work/p" + std::to_string(kRoots[w.pick(6)]) + "/";
      } else {
        r.sessionId = "pid:" + std::to_string(kRoots[w.pick(6)]);
      }
      const double e = w.unit();
      // 8 % stop, 12 % subagentStart and 80 % preToolUse.
      r.event = e < 0.08 ? GateEvent::stop : e < 0.2 ? GateEvent::subagentStart : GateEvent::preToolUse;
      r.heldForMs = heldFor[r.sessionId];

      const std::optional<std::string> expected = session(r);
      const Date now = w.clock.now();
      // Only a time later than every earlier decision lets `lastActivity == now` identify this
      // decision alone.
      const bool freshTime = now > latestDecision;
      latestDecision = std::max(latestDecision, now);
      const GateResponse response = engine.decide(r);
      // A dashboard exists here, because the engine ingested a snapshot before the loop.
      const ui::Dashboard d = *engine.dashboard();
      const AgentSession* s = expected ? sessionNamed(d, *expected) : nullptr;
      if (expected) ++n.placed;
      // Sessions only change on ticks, so a decision must never remove the session it was sent to.
      if (expected && !s) ADD_FAILURE() << *expected << " left the dashboard without a tick";

      if (response.decision == GateDecision::hold) {
        ++n.holds;
        EXPECT_GE(response.retryAfterMs, 2000);
        EXPECT_LE(response.retryAfterMs, 5000);
        ASSERT_TRUE(response.reason && !response.reason->empty());
        EXPECT_FALSE(paused);
        EXPECT_NE(r.event, GateEvent::stop);
        // Room has returned: only the user holds anyone, or calls already let go that may still
        // grow into the room this one would take.
        if (d.level == ui::Level::normal) {
          EXPECT_TRUE(*response.reason == kManualReason || *response.reason == kCallsWaitReason) << *response.reason;
        }
        heldFor[r.sessionId] += response.retryAfterMs;
        if (s) {
          const bool byUser = userHeld.contains(*expected);
          EXPECT_FALSE(userAllowed.contains(*expected));
          if (d.externalPressure == ExternalPressureMode::neverHold) {
            EXPECT_TRUE(byUser) << *expected;
          }
          EXPECT_EQ(s->gateState, GateState::held);
          ASSERT_TRUE(d.holds.contains(*expected)) << *expected;
          const ui::HoldInfo& shown = d.holds.at(*expected);
          EXPECT_EQ(shown.byUser, byUser);
          if (byUser) {
            ++n.userHolds;
          } else {
            // The dashboard shows the response's reason in the form `plainHoldReason` gives it.
            EXPECT_EQ(shown.reason, plainHoldReason(response.reason));
            policyHeld.insert(*expected);
          }
        }
      } else {
        EXPECT_EQ(response.retryAfterMs, 0);
        heldFor[r.sessionId] = 0;
        if (s) {
          const bool byUser = userHeld.contains(*expected);
          // A session the user holds goes on only when holding is off, when it stops, or once
          // its hold reached the maximum.
          if (byUser && !paused && r.event != GateEvent::stop) {
            if (response.reason == kMaximumHoldReason) escaped.insert(*expected);
            EXPECT_TRUE(escaped.contains(*expected)) << *expected << " held by the user was let go";
          }
          if (!byUser) {
            EXPECT_FALSE(d.holds.contains(*expected)) << *expected;
            EXPECT_NE(s->gateState, GateState::held);
          }
          // Counts only automatic holds the engine later lets go.
          if (policyHeld.erase(*expected) > 0) ++n.holdsEnded;
          if (r.event != GateEvent::stop) {
            EXPECT_EQ(s->lastActivity, now);
          }
        }
        // The answer went to one session and no other.
        if (freshTime && r.event != GateEvent::stop) {
          std::vector<std::string> reached;
          for (const auto& other : d.sessions)
            if (other.lastActivity == now) reached.push_back(other.id);
          EXPECT_LE(reached.size(), 1u);
          if (expected) {
            EXPECT_EQ(reached, std::vector{*expected});
          }
        }
      }
    } else if (roll < 0.96) {
      // Ids are 60 % "pid:" session ids and otherwise gate ids, which may match no listed session.
      const std::string id = w.chance(0.6) ? "pid:" + std::to_string(kRoots[w.pick(6)]) : "gate-" + std::to_string(w.pick(12));
      switch (w.pick(3)) {
        case 0:
          engine.forceAllow(id);
          userAllowed.insert(id);
          userHeld.erase(id);
          // `dashboard()` is tested before use because the check must also hold when it returns
          // nothing.
          EXPECT_FALSE(engine.dashboard() && engine.dashboard()->holds.contains(id));
          break;
        case 1:
          engine.forceHold(id);
          userHeld.insert(id);
          userAllowed.erase(id);
          // A new user hold re-arms the maximum-hold rule, so an earlier escape no longer excuses
          // an allow.
          escaped.erase(id);
          break;
        default:
          engine.clearOverride(id);
          userHeld.erase(id);
          userAllowed.erase(id);
      }
    } else if (roll < 0.985) {
      // About 40 % of these steps pause and the rest resume.
      paused = w.chance(0.4);
      engine.setPaused(paused);
      EXPECT_EQ(engine.isPaused(), paused);
      if (paused) {
        escaped.clear();
        policyHeld.clear();
        if (auto d = engine.dashboard()) {
          EXPECT_TRUE(d->isPaused);
          EXPECT_TRUE(d->holds.empty());
          EXPECT_EQ(d->level, ui::Level::normal);
          // Setting the level to normal here means the next tick does not count the pause's own
          // drop to normal as a return to normal.
          latest.level = d->level;
        }
      }
    } else {
      // Any of the three modes, with a maximum hold of 300 or 1200.
      settings.externalPressureMode = allCases<ExternalPressureMode>()[w.pick(3)];
      settings.maxHoldDuration = w.chance(0.5) ? 300 : 1200;
      engine.apply(settings);
      EXPECT_EQ(engine.settings(), settings);
    }
  }
  EXPECT_FALSE(engine.takeDecisionFaults());
  // The run must have visited the interesting places, or it proves little.
  EXPECT_GT(n.ticks, 250);
  EXPECT_GT(n.holds, 50);
  EXPECT_GT(n.holdsEnded, 5);
  EXPECT_GT(n.returnsToNormal, 3);
  EXPECT_GT(n.userHolds, 5);
  EXPECT_GT(n.placed, 250);
  EXPECT_GT(n.externalTicks, 10);
}

}  // namespace

TEST(LiveEngineProperties, RandomTicksRequestsAndControlsKeepTheInvariants) {
  runProperties(20240611, ExternalPressureMode::alwaysHold);
  runProperties(7, ExternalPressureMode::holdHeavyWork);
  runProperties(11, ExternalPressureMode::neverHold);
}

TEST(LiveEngineProperties, DecisionsRunWhileTicksAndControlsDo) {
  World w(3);
  LiveEngine engine(PolicySettings{}, std::nullopt, w.processes, w.clock.function());
  std::vector<SystemSnapshot> snapshots;
  // The snapshots are drawn before any thread starts, so the threads never touch `w.rng`.
  for (int i = 0; i < 40; ++i) snapshots.push_back(w.drawSnapshot());

  std::atomic<bool> stop = false;
  std::atomic<int> answered = 0;
  std::vector<std::jthread> deciders;
  for (int t = 0; t < 3; ++t)
    deciders.emplace_back([&, t] {
      // Each decider has its own generator, seeded by its index, so the three request streams
      // differ.
      std::mt19937 rng(t);
      for (int i = 0; i < 3000; ++i) {
        GateRequest r;
        r.agent = AgentKind::claudeCode;
        r.sessionId = rng() % 2 ? "pid:" + std::to_string(kRoots[rng() % 6]) : "gate-" + std::to_string(rng() % 12);
        // `root + 4` is not in the table, so some requests carry a pid with no known parent.
        r.agentPID = kRoots[rng() % 6] + static_cast<std::int32_t>(rng() % 5);
        r.event = rng() % 10 ? GateEvent::preToolUse : GateEvent::stop;
        r.heldForMs = static_cast<std::int64_t>(rng() % 10000);
        const auto response = engine.decide(r);
        // An allow carries no retry delay, and a hold asks for at least two seconds.
        EXPECT_TRUE(response.decision == GateDecision::allow ? response.retryAfterMs == 0 : response.retryAfterMs >= 2000);
        ++answered;
      }
    });
  std::jthread ticker([&] {
    // Cycles through the 40 prepared snapshots until the deciders finish.
    for (std::size_t i = 0; !stop; ++i) {
      w.clock.advance(0.5);
      engine.ingest(snapshots[i % snapshots.size()]);
    }
  });
  std::jthread controls([&] {
    std::mt19937 rng(5);
    while (!stop) {
      const std::string id = "pid:" + std::to_string(kRoots[rng() % 6]);
      switch (rng() % 6) {
        case 0: engine.forceAllow(id); break;
        case 1: engine.forceHold(id); break;
        case 2: engine.clearOverride(id); break;
        case 3: engine.setPaused(rng() % 4 == 0); break;
        // Reads the dashboard and `learner()` while other threads write.
        case 4: (void)engine.dashboard(), (void)engine.learner(); break;
        default: {
          PolicySettings s;
          s.externalPressureMode = allCases<ExternalPressureMode>()[rng() % 3];
          engine.apply(s);
        }
      }
    }
  });
  // The deciders are joined before `stop` is set, so ticks and controls run during every decision.
  for (auto& d : deciders) d.join();
  stop = true;
  ticker.join();
  controls.join();
  // Every call to `decide` returns and is counted, even while ticks, pauses and settings change.
  EXPECT_EQ(answered.load(), 9000);
  EXPECT_EQ(engine.decidedRequestCount(), 9000);
  EXPECT_FALSE(engine.takeDecisionFaults());
}
