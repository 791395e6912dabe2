// The pause policy's two hot paths: a tick with 50 agent sessions over a 1,000-process snapshot
// (target: under 1 ms) and a gate decision with 50 known sessions (target: under 10 µs).
// The anchor is the target itself: each benchmark reports its time per call divided by it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>

#include "core/policy/PausePolicy.hpp"

using namespace lumereth;

namespace {

constexpr std::uint64_t MiB = 1024ull * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;
constexpr int kSessions = 50;
constexpr int kProcesses = 1000;

/// A clock that moves a tenth of a second every time it is read.
class SteppingClock final : public PolicyClock {
 public:
  Date now() const override { return dateFromSeconds(1'700'000'000 + 0.1 * static_cast<double>(ticks_++)); }

 private:
  mutable std::atomic<std::uint64_t> ticks_{0};
};

ProcessSample process(std::int32_t pid, std::int32_t ppid, std::string name) {
  ProcessSample p;
  p.pid = pid;
  p.ppid = ppid;
  p.executablePath = "/usr/local/bin/" + name;
  p.arguments = {p.executablePath.value(), "--port", std::to_string(3000 + pid % 100), "/home/dev/projects/app"};
  p.name = std::move(name);
  p.residentBytes = 20 * MiB + static_cast<std::uint64_t>(pid) * 4096;
  p.footprintBytes = p.residentBytes + 2 * MiB;
  p.cpuPercent = 3.5;
  p.startTime = dateFromSeconds(1'699'990'000 + pid);
  p.workingDirectory = "/home/dev/projects/app" + std::to_string(pid % 7);
  return p;
}

struct Scene {
  SystemSnapshot snapshot;
  std::vector<AgentSession> sessions;
};

/// 50 sessions of ten processes each, and 500 other processes; memory just above the reserve but
/// inside the recovery margin, so every tick stays constrained and looks for a release that fits
/// nowhere: the most work a tick does.
Scene scene() {
  Scene s;
  s.snapshot.timestamp = dateFromSeconds(1'700'000'000);
  s.snapshot.memory.physicalBytes = 16 * GiB;
  s.snapshot.memory.availableBytes = 2600 * MiB;
  s.snapshot.memory.swapUsedBytes = 1 * GiB;
  s.snapshot.cpu.coreCount = 8;
  s.snapshot.cpu.loadAverage1 = 3;
  const WorkloadTag tags[] = {WorkloadTag::devServer, WorkloadTag::python, WorkloadTag::jsTooling, WorkloadTag::docker};
  std::int32_t pid = 1000;
  for (int i = 0; i < kSessions; ++i) {
    AgentSession a;
    a.rootPID = pid;
    a.id = "pid:" + std::to_string(pid);
    a.kind = i % 2 ? AgentKind::claudeCode : AgentKind::codex;
    a.label = "agent";
    a.workingDirectory = "/home/dev/projects/app" + std::to_string(i);
    if (i % 3 == 0) a.workloads.insert(tags[i % 4]);
    for (int k = 0; k < 10; ++k, ++pid) a.processes.push_back(process(pid, k == 0 ? 1 : pid - 1, k == 0 ? "claude" : "node"));
    s.snapshot.processes.insert(s.snapshot.processes.end(), a.processes.begin(), a.processes.end());
    s.sessions.push_back(std::move(a));
  }
  while (static_cast<int>(s.snapshot.processes.size()) < kProcesses) s.snapshot.processes.push_back(process(pid++, 1, "other"));
  return s;
}

PolicySettings benchSettings() {
  PolicySettings settings;
  settings.maxHoldDuration = 1e9;  // no hold ends while the benchmark runs
  return settings;
}

/// Makes the policy constrained, with one session working and the other 49 held.
void holdAllButOne(PausePolicy& policy, const Scene& s) {
  SystemSnapshot tight = s.snapshot;
  tight.memory.availableBytes = 1 * GiB;  // below the reserve: constrained from here on
  policy.update(tight, s.sessions);
  for (const auto& a : s.sessions) {
    GateRequest r;
    r.sessionId = a.id;
    r.agent = a.kind;
    policy.decide(r);
  }
}

void reportAgainstTarget(benchmark::State& state, std::chrono::steady_clock::time_point start, double targetSeconds) {
  const double perCall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
  state.counters["us_per_call"] = perCall * 1e6;
  state.counters["ratio_to_target"] = perCall / targetSeconds;
}

void BM_UpdateFiftySessionsOverThousandProcesses(benchmark::State& state) {
  const Scene s = scene();
  PausePolicy policy(benchSettings(), std::nullopt, std::make_shared<SteppingClock>());
  holdAllButOne(policy, s);
  if (policy.stateSnapshot().heldSessions.size() != kSessions - 1) state.SkipWithError("scene did not hold 49 sessions");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) policy.update(s.snapshot, s.sessions);
  reportAgainstTarget(state, start, 1e-3);
}
BENCHMARK(BM_UpdateFiftySessionsOverThousandProcesses)->Unit(benchmark::kMicrosecond);

void BM_DecideWithFiftyKnownSessions(benchmark::State& state) {
  const Scene s = scene();
  PausePolicy policy(benchSettings(), std::nullopt, std::make_shared<SteppingClock>());
  holdAllButOne(policy, s);
  std::vector<GateRequest> requests;
  for (const auto& a : s.sessions) {
    GateRequest r;
    r.sessionId = a.id;
    r.agent = a.kind;
    r.heldForMs = 4000;
    requests.push_back(r);
  }
  if (policy.stateSnapshot().heldSessions.size() != kSessions - 1) state.SkipWithError("scene did not hold 49 sessions");
  std::size_t i = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(policy.decide(requests[i]));
    i = (i + 1) % requests.size();
  }
  reportAgainstTarget(state, start, 10e-6);
}
BENCHMARK(BM_DecideWithFiftyKnownSessions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
