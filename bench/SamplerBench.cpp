// One full sample of this machine by the Linux sampler with 1,000 extra processes running, against
// `ps -eo pid,ppid,rss,pcpu,args` over the same process table in the same run. The bench starts
// the extra processes itself (`sleep 600`) and kills them at the end; they also die with it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/ProcfsSampler.hpp"

extern char** environ;

namespace {

constexpr int kExtraProcesses = 1000;

std::vector<pid_t> gSleepers;
std::size_t gSampledProcesses = 0;

void startSleepers() {
  const pid_t parent = ::getpid();
  for (int i = 0; i < kExtraProcesses; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);
      ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid > 0) gSleepers.push_back(pid);
  }
  // Measure only once every child has become `sleep`.
  for (const pid_t pid : gSleepers) {
    for (int tries = 0; tries < 1000; ++tries) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "sleep") break;
      ::usleep(1000);
    }
  }
}

void stopSleepers() {
  for (const pid_t pid : gSleepers) ::kill(pid, SIGKILL);
  for (const pid_t pid : gSleepers) ::waitpid(pid, nullptr, 0);
  gSleepers.clear();
}

void sampleRepeatedly(benchmark::State& state, double detailsLifetime) {
  lumereth::ProcfsSampler::Options options;
  options.detailsLifetime = detailsLifetime;
  lumereth::ProcfsSampler sampler(options);
  sampler.sample();  // the steady state has a baseline from the previous tick
  for (auto _ : state) {
    auto snapshot = sampler.sample();
    gSampledProcesses = snapshot.processes.size();
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["processes"] = static_cast<double>(gSampledProcesses);
}

/// The app's steady state: idle processes keep their details until they show activity.
void BM_ProcfsSample(benchmark::State& state) { sampleRepeatedly(state, lumereth::ProcfsSampler::Options{}.detailsLifetime); }

/// Every file of every process read on every sample: the cost when all processes are busy.
void BM_ProcfsSampleAllDetails(benchmark::State& state) { sampleRepeatedly(state, 0); }

void BM_PsAnchor(benchmark::State& state) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("ps"), const_cast<char*>("-eo"), const_cast<char*>("pid,ppid,rss,pcpu,args"),
                  nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ps", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("ps could not be started");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

BENCHMARK(BM_ProcfsSample)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProcfsSampleAllDetails)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PsAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

/// Keeps the median real time of each benchmark for the closing ratio.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> medianSeconds;     ///< wall clock
  std::map<std::string, double> medianCPUSeconds;  ///< this process only: ps's own work is not in it
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      medianSeconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1000.0;  // reported in ms
      medianCPUSeconds[run.run_name.function_name] = run.GetAdjustedCPUTime() / 1000.0;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  startSleepers();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  stopSleepers();
  benchmark::Shutdown();

  const auto ps = reporter.medianSeconds.find("BM_PsAnchor");
  if (ps == reporter.medianSeconds.end() || gSampledProcesses == 0) return 0;
  std::printf("ps -eo pid,ppid,rss,pcpu,args: %.2f ms\n", ps->second * 1e3);
  for (const char* name : {"BM_ProcfsSample", "BM_ProcfsSampleAllDetails"}) {
    const auto sample = reporter.medianSeconds.find(name);
    if (sample == reporter.medianSeconds.end()) continue;
    const double count = static_cast<double>(gSampledProcesses);
    std::printf("%s: %.2f ms for %zu processes = %.1f us per process (aim: 25 or less; CPU %.1f us); "
                "/ ps = %.3f (target: 0.333 or less)\n",
                name, sample->second * 1e3, gSampledProcesses, sample->second * 1e6 / count,
                reporter.medianCPUSeconds[name] * 1e6 / count, sample->second / ps->second);
  }
  return 0;
}
