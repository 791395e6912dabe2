// One live-engine tick (classification, registry reconcile, leftovers, policy update, headroom,
// level and memory consumers) over a 1,000-process snapshot with 20 agent sessions. Target: under
// 2 ms; the anchor is the target itself, so the benchmark reports time per tick divided by it.
// Beside it, one gate decision as the app makes it on this machine (no target of its own).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "core/live/LiveEngine.hpp"
#include "platform/linux/LinuxProcessController.hpp"
#include "platform/linux/ProcfsSampler.hpp"

using namespace lumereth;

namespace {

constexpr std::uint64_t MiB = 1024ull * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;
constexpr double kTargetSeconds = 0.002;

ProcessSample process(std::int32_t pid, std::int32_t ppid, std::string name, std::vector<std::string> args) {
  ProcessSample p;
  p.pid = pid;
  p.ppid = ppid;
  p.name = std::move(name);
  p.executablePath = "/usr/bin/" + p.name;
  p.arguments = std::move(args);
  p.residentBytes = 40 * MiB + static_cast<std::uint64_t>(pid % 97) * MiB;
  p.footprintBytes = p.residentBytes / 2;
  p.cpuPercent = (pid % 13) * 0.7;
  p.startTime = dateFromSeconds(1'699'000'000 + pid);
  p.workingDirectory = "/home/dev/src/project" + std::to_string(pid % 20);
  return p;
}

/// 20 agent trees (agent, shell, node dev server, esbuild, python) and 900 other processes, some of
/// them app helpers and a few leftovers re-parented to PID 1. Memory is below the reserve so the
/// policy works in constrained mode.
SystemSnapshot scene() {
  SystemSnapshot s;
  s.timestamp = dateFromSeconds(1'700'000'000);
  s.memory.physicalBytes = 32 * GiB;
  s.memory.availableBytes = 3 * GiB;
  s.memory.usedBytes = 29 * GiB;
  s.memory.swapUsedBytes = 2 * GiB;
  s.memory.swapTotalBytes = 8 * GiB;
  s.cpu.coreCount = 10;
  s.cpu.loadAverage1 = 4;
  s.processes.push_back(process(1, 0, "systemd", {"/sbin/init"}));
  std::int32_t pid = 1000;
  for (int i = 0; i < 20; ++i) {
    const std::int32_t root = pid++;
    const bool codex = i % 3 == 0;
    s.processes.push_back(process(root, 1, codex ? "codex" : "claude", {codex ? "codex" : "claude"}));
    const std::int32_t shell = pid++;
    s.processes.push_back(process(shell, root, "zsh", {"/bin/zsh", "-c", "npm run dev"}));
    s.processes.push_back(process(pid++, shell, "node", {"node", "/w/node_modules/vite/bin/vite.js"}));
    s.processes.push_back(process(pid++, shell, "esbuild", {"esbuild", "--service=0.19.0", "--ping"}));
    s.processes.push_back(process(pid++, root, "python3", {"python3", "-m", "http.server"}));
  }
  while (s.processes.size() < 1000) {
    const std::int32_t p = pid++;
    const int kind = p % 10;
    if (kind == 0) {
      auto helper = process(p, 1, "Code Helper", {"/usr/share/code/code", "--type=renderer"});
      helper.executablePath = "/opt/Apps/Code.app/Contents/Frameworks/Code Helper.app/Contents/MacOS/Code Helper";
      s.processes.push_back(helper);
    } else if (kind == 1 && p % 50 == 1) {
      s.processes.push_back(process(p, 1, "node", {"node", "/old/node_modules/vite/bin/vite.js"}));
    } else {
      s.processes.push_back(process(p, 1 + (p % 3 == 0 ? 0 : 1000), "worker" + std::to_string(p % 40), {"worker", "--id", std::to_string(p)}));
    }
  }
  return s;
}

void BM_EngineTick(benchmark::State& state) {
  const SystemSnapshot snapshot = scene();
  double now = 1'700'000'000;
  LiveEngine engine(PolicySettings{}, std::nullopt, nullptr, [&now] { return dateFromSeconds(now); });
  // Gate traffic so the registry and the policy carry bound sessions and holds.
  for (int i = 0; i < 20; ++i) {
    GateRequest r;
    r.sessionId = "gate-" + std::to_string(i);
    r.agent = AgentKind::claudeCode;
    r.agentPID = 1000 + i * 5;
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
/// policy decide and records the answer. The server's share of a gate's round trip.
void BM_DecideOnThisMachine(benchmark::State& state) {
  auto processes = std::make_shared<LinuxProcessController>();
  LiveEngine engine(PolicySettings{}, std::nullopt, processes, systemNow);
  engine.ingest(ProcfsSampler().sample());
  GateRequest request;
  request.sessionId = "bench-session";
  request.agent = AgentKind::claudeCode;
  request.event = GateEvent::preToolUse;
  request.agentPID = static_cast<std::int32_t>(::getppid());
  for (auto _ : state) benchmark::DoNotOptimize(engine.decide(request));
}
BENCHMARK(BM_DecideOnThisMachine)->Unit(benchmark::kMicrosecond);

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
