// One live-engine tick (classification, registry reconcile, leftovers, policy update, headroom,
// level and memory consumers) over a 1,000-process snapshot with 20 agent sessions. Target: under
// 2 ms; the anchor is the target itself, so the benchmark reports time per tick divided by it.
// Beside it, one gate decision as the app makes it on this machine (no target of its own).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "EngineScene.hpp"
#include "core/live/LiveEngine.hpp"
#include "platform/linux/LinuxProcessController.hpp"
#include "platform/linux/ProcfsSampler.hpp"

using namespace lumereth;

namespace {

constexpr double kTargetSeconds = 0.002;

void BM_EngineTick(benchmark::State& state) {
  const SystemSnapshot snapshot = bench::scene();
  double now = 1'700'000'000;
  LiveEngine engine(PolicySettings{}, std::nullopt, nullptr, [&now] { return dateFromSeconds(now); });
  // Gate traffic so the registry and the policy carry bound sessions and holds.
  for (int i = 0; i < 20; ++i) {
    GateRequest r;
    r.sessionId = "gate-" + std::to_string(i);
    r.agent = AgentKind::claudeCode;
    r.agentPID = bench::kFirstPID + i * 5;
    engine.decide(r);
  }
  engine.ingest(snapshot);
  std::size_t sessions = 0;
  for (auto _ : state) {
    now += 1;
    auto dashboard = engine.ingest(snapshot);
    sessions = dashboard.sessions.size();
    benchmark::DoNotOptimize(dashboard);
  }
  state.counters["sessions"] = static_cast<double>(sessions);
  state.counters["processes"] = static_cast<double>(snapshot.processes.size());
}
BENCHMARK(BM_EngineTick)->Unit(benchmark::kMicrosecond);

/// What the app does for one gate request on this machine: the engine resolves a session id it has
/// never matched by walking the real parent chain through /proc (LinuxProcessController), lets the
/// policy decide and records the answer. The server's share of a gate's round trip. `walk` 1: the
/// clock moves two seconds a decision, so every one reads the chain; 0: the agent asks again
/// within the second and its chain is reused.
void BM_DecideOnThisMachine(benchmark::State& state) {
  auto processes = std::make_shared<LinuxProcessController>();
  const bool walk = state.range(0) != 0;
  double now = secondsSince1970(systemNow());
  LiveEngine engine(PolicySettings{}, std::nullopt, processes, [&now, walk] {
    if (walk) now += 2;
    return dateFromSeconds(now);
  });
  engine.ingest(ProcfsSampler().sample());
  GateRequest request;
  request.sessionId = "bench-session";
  request.agent = AgentKind::claudeCode;
  request.event = GateEvent::preToolUse;
  request.agentPID = static_cast<std::int32_t>(::getppid());
  for (auto _ : state) benchmark::DoNotOptimize(engine.decide(request));
}
BENCHMARK(BM_DecideOnThisMachine)->ArgName("walk")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Reporter : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const auto& run : runs) {
        if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
        if (run.benchmark_name().rfind("BM_EngineTick", 0) != 0) continue;
        const double perTick = run.GetAdjustedRealTime() * 1e-6;  // microseconds to seconds
        std::printf("engine tick: %.3f ms per tick, ratio to the 2 ms target %.2f\n", perTick * 1e3,
                    perTick / kTargetSeconds);
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
