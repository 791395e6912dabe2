// One tick's pure work over a machine-sized process list: agent classification, leftover detection
// and consumer grouping together over 5,000 synthetic processes, against a 5 ms budget per tick.
// The "x_target" counter is the measured time per tick divided by 5 ms (below 1 meets the target).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/agents/AgentClassifier.hpp"
#include "core/agents/MemoryConsumers.hpp"
#include "core/agents/OrphanDetector.hpp"

using namespace lumereth;

namespace {

constexpr double kTargetSeconds = 0.005;
constexpr int kProcessCount = 5000;
const Date kNow = dateFromSeconds(1'700'000'000);

class Machine {
 public:
  SystemSnapshot snapshot;

  Machine() {
    snapshot.timestamp = kNow;
    snapshot.memory.usedBytes = 24ull << 30;
    snapshot.memory.swapUsedBytes = 2ull << 30;
    snapshot.memory.wiredBytes = 3ull << 30;
    add(1, 0, "systemd", "/usr/lib/systemd/systemd", {"/sbin/init"});
    // A terminal with a few agent sessions, each with dev servers, tools and a nested agent.
    const std::int32_t terminal = add(900, 1, "ghostty", "/usr/bin/ghostty", {"ghostty"});
    for (int s = 0; s < 6; ++s) agentTree(terminal, s);
    // Apps with their helpers: some by image path, some only through their responsible process.
    for (int a = 0; a < 30; ++a) app(a);
    // Leftovers re-parented to PID 1, and Docker with a virtual machine.
    for (int i = 0; i < 12; ++i)
      add(next(), 1, "node", "/usr/bin/node", {"node", "/srv/p" + std::to_string(i) + "/node_modules/.bin/vite"}, 3600 * 30);
    add(next(), 1, "dockerd", "/usr/bin/dockerd", {"/usr/bin/dockerd", "-H", "fd://"});
    add(next(), 1, "qemu-system-x86", "/usr/bin/qemu-system-x86_64", {"qemu-system-x86_64", "-m", "4096"});
    // Everything else: kernel threads, system services and user programs.
    std::mt19937 random(42);
    const char* services[] = {"sshd", "cron", "dbus-daemon", "NetworkManager", "polkitd", "rsyslogd", "udisksd"};
    const char* programs[] = {"bash", "zsh", "vim", "less", "htop", "ssh", "git", "make", "sleep", "tmux"};
    while (static_cast<int>(snapshot.processes.size()) < kProcessCount) {
      const auto kind = random() % 10;
      if (kind < 3) {
        add(next(), 2, "kworker/" + std::to_string(random() % 64) + ":1", std::nullopt, {});
      } else if (kind < 5) {
        const std::string name = services[random() % std::size(services)];
        add(next(), 1, name, "/usr/sbin/" + name, {"/usr/sbin/" + name, "--system", "--nofork"});
      } else {
        const std::string name = programs[random() % std::size(programs)];
        add(next(), 900 + static_cast<std::int32_t>(random() % 50), name, "/usr/bin/" + name,
            {name, "--some-option", "/home/dev/projects/work/file-" + std::to_string(random() % 1000)});
      }
    }
  }

 private:
  std::int32_t next() { return nextPID_++; }

  std::int32_t add(std::int32_t pid, std::int32_t ppid, std::string name, std::optional<std::string> exe,
                   std::vector<std::string> arguments, double age = 600) {
    ProcessSample p;
    p.pid = pid;
    p.ppid = ppid;
    p.name = std::move(name);
    p.executablePath = std::move(exe);
    p.arguments = std::move(arguments);
    p.residentBytes = (20 + static_cast<std::uint64_t>(pid % 300)) << 20;
    p.footprintBytes = p.residentBytes / 2;
    p.cpuPercent = (pid % 7) * 0.5;
    p.startTime = addSeconds(kNow, -age);
    p.workingDirectory = "/home/dev/projects/p" + std::to_string(pid % 40);
    snapshot.processes.push_back(std::move(p));
    return pid;
  }

  void agentTree(std::int32_t terminal, int s) {
    const std::int32_t shell = add(next(), terminal, "zsh", "/usr/bin/zsh", {"-zsh"});
    const bool codex = s % 2 == 1;
    const std::int32_t root =
        codex ? add(next(), shell, "codex", "/usr/local/bin/codex", {"codex", "--full-auto"})
              : add(next(), shell, "claude", "/home/dev/.local/share/claude/versions/2.0.14", {"claude"});
    const std::int32_t npm = add(next(), root, "npm", "/usr/bin/node", {"npm", "run", "dev"});
    add(next(), npm, "node", "/usr/bin/node", {"node", "/home/dev/p/node_modules/vite/bin/vite.js", "--port", "5173"});
    add(next(), npm, "esbuild", "/home/dev/p/node_modules/@esbuild/linux-x64/bin/esbuild", {"esbuild", "--service=0.19.2", "--ping"});
    add(next(), root, "python3", "/usr/bin/python3.11", {"python3", "-m", "pytest", "-x"});
    add(next(), root, "node", "/usr/bin/node", {"node", "/home/dev/.npm/_npx/x/node_modules/.bin/github-mcp-server"});
    const std::int32_t sub = add(next(), root, "bash", "/usr/bin/bash",
                                 {"/bin/bash", "-c", "source /home/dev/.claude/shell-snapshots/snapshot-bash.sh && make"});
    for (int i = 0; i < 6; ++i) add(next(), sub, "cc1plus", "/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus", {"cc1plus", "-quiet"});
    if (codex) add(next(), root, "claude", "/usr/local/bin/claude", {"claude", "-p", "review"});
  }

  void app(int a) {
    const std::string bundle = "/opt/Apps/App" + std::to_string(a) + ".app";
    const std::string exe = bundle + "/Contents/MacOS/App" + std::to_string(a);
    const std::int32_t main = add(next(), 1, "App" + std::to_string(a), exe, {exe});
    for (int h = 0; h < 12; ++h) {
      const std::string helper = bundle + "/Contents/Frameworks/App Helper.app/Contents/MacOS/App Helper";
      const std::int32_t pid = add(next(), main, "App Helper", helper, {helper, "--type=renderer", "--lang=en"});
      if (h % 3 == 0) {
        snapshot.processes.back().executablePath = std::nullopt;
        snapshot.processes.back().responsiblePID = main;
      } else {
        snapshot.processes.back().imagePath = helper;
      }
      (void)pid;
    }
  }

  std::int32_t nextPID_ = 1000;
};

const Machine& machine() {
  static const Machine m;
  return m;
}

void reportRatio(benchmark::State& state, std::chrono::steady_clock::duration elapsed) {
  const double perTick = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
  state.counters["x_target"] = perTick / kTargetSeconds;
}

void BM_Tick(benchmark::State& state) {
  const SystemSnapshot& snapshot = machine().snapshot;
  const AgentClassifier classifier;
  const OrphanDetector detector{PolicySettings{}};
  const ConsumerGrouper grouper(6);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto sessions = classifier.classify(snapshot.processes);
    auto orphans = detector.detect(snapshot.processes, snapshot.timestamp);
    auto report = grouper.report(snapshot, sessions);
    benchmark::DoNotOptimize(sessions);
    benchmark::DoNotOptimize(orphans);
    benchmark::DoNotOptimize(report);
  }
  reportRatio(state, std::chrono::steady_clock::now() - start);
  state.counters["sessions"] = static_cast<double>(classifier.classify(snapshot.processes).size());
  state.counters["orphans"] = static_cast<double>(detector.detect(snapshot.processes, snapshot.timestamp).size());
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);

// The three parts on their own, to see where a tick's time goes.
void BM_Classify(benchmark::State& state) {
  const auto& processes = machine().snapshot.processes;
  for (auto _ : state) benchmark::DoNotOptimize(AgentClassifier().classify(processes));
}
BENCHMARK(BM_Classify)->Unit(benchmark::kMicrosecond);

void BM_DetectOrphans(benchmark::State& state) {
  const auto& processes = machine().snapshot.processes;
  const OrphanDetector detector{PolicySettings{}};
  for (auto _ : state) benchmark::DoNotOptimize(detector.detect(processes, kNow));
}
BENCHMARK(BM_DetectOrphans)->Unit(benchmark::kMicrosecond);

void BM_GroupConsumers(benchmark::State& state) {
  const SystemSnapshot& snapshot = machine().snapshot;
  const auto sessions = AgentClassifier().classify(snapshot.processes);
  for (auto _ : state) benchmark::DoNotOptimize(ConsumerGrouper(6).report(snapshot, sessions));
}
BENCHMARK(BM_GroupConsumers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
