// The allocated size of a generated tree of about 60,000 entries (1,200 folders of 50 files of
// mixed sizes, some hard links and links) measured by the Linux file-system probe at several
// traversal concurrencies, against `du -s -x -B1` of the same tree in the same run, cache warm.
// Prints each probe's time as a ratio of du's and checks that the totals agree within 1 %.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/linux/LinuxCommandRunner.hpp"
#include "platform/linux/LinuxFileSystemProbe.hpp"

namespace fs = std::filesystem;
using namespace lumereth;

namespace {

constexpr int kFolders = 1200;
constexpr int kFilesPerFolder = 50;

fs::path gRoot;
std::uint64_t gDuTotal = 0;
std::map<std::string, double> gMeanSeconds;

void makeTree() {
  char pattern[] = "/tmp/vantiro-disk-bench-XXXXXX";
  gRoot = fs::path(::mkdtemp(pattern)) / "tree";
  const std::string block(9000, 'x');
  for (int d = 0; d < kFolders; ++d) {
    // Three levels, so the walk has depth as well as width.
    const auto folder = gRoot / ("p" + std::to_string(d % 12)) / ("q" + std::to_string(d % 100)) / ("r" + std::to_string(d));
    fs::create_directories(folder);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      std::ofstream(folder / ("f" + std::to_string(f))).write(block.data(), (f * 997 + d * 13) % 9000);
    }
    if (d % 10 == 0) fs::create_hard_link(folder / "f1", folder / "hard");
    if (d % 10 == 5) fs::create_symlink("/", folder / "to-root");
  }
}

std::uint64_t duTotal() {
  LinuxCommandRunner runner;
  const auto r = runner.run(CommandInvocation("du", {"-s", "-x", "-B1", gRoot.string()}, std::nullopt, 120, {}));
  return std::strtoull(r.standardOutput.c_str(), nullptr, 10);
}

void recordMean(benchmark::State& state, const std::string& name, double seconds) {
  gMeanSeconds[name] = seconds / static_cast<double>(state.iterations());
}

void BM_Du(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    gDuTotal = duTotal();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  recordMean(state, "du", seconds);
}

void BM_AllocatedSize(benchmark::State& state) {
  double seconds = 0;
  std::uint64_t total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    LinuxFileSystemProbe probe(static_cast<std::size_t>(state.range(0)));
    total = probe.allocatedSize(gRoot);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["bytes"] = static_cast<double>(total);
  const double difference = gDuTotal == 0 ? 1 : std::abs(static_cast<double>(total) - static_cast<double>(gDuTotal)) / static_cast<double>(gDuTotal);
  state.counters["vs_du_total"] = difference;
  if (difference > 0.01) state.SkipWithError("total differs from du's by more than 1 %");
  recordMean(state, "probe/" + std::to_string(state.range(0)), seconds);
}

BENCHMARK(BM_Du)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_AllocatedSize)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  makeTree();
  duTotal();  // warm the cache
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("load: %.2f (shared machine)\n", [] { double l[1] = {0}; ::getloadavg(l, 1); return l[0]; }());
  if (const auto du = gMeanSeconds.find("du"); du != gMeanSeconds.end())
    for (const auto& [name, mean] : gMeanSeconds)
      if (name != "du") std::printf("%s: %.1f ms = %.2f x du (%.1f ms)\n", name.c_str(), mean * 1000, mean / du->second, du->second * 1000);
  fs::remove_all(gRoot.parent_path());
}
