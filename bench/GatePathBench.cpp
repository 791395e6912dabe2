// A gate decision as the app makes it (the logging decider around the live engine, the real /proc
// parent walk, the app's log) while ticks over 1,000 processes run back to back on another thread.
// Two rounds: standard error drained, and standard error a full pipe that nobody reads (a
// terminal that was closed, a supervisor that stopped reading). Reports p50, p99 and the worst
// decision of each round against the 100 µs the p99 must stay under. A decision that takes longer
// than two seconds counts as stalled and ends its round.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AppLog.hpp"
#include "EngineScene.hpp"
#include "LoggingDecider.hpp"
#include "core/live/LiveDataSource.hpp"
#include "platform/linux/LinuxProcessController.hpp"

using namespace lumereth;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kTargetMicros = 100;
constexpr int kDecisions = 20'000;
constexpr auto kStalled = std::chrono::seconds(2);

struct SceneSampler : SystemSampler {
  SystemSnapshot snapshot = bench::scene();
  SystemSnapshot sample() override {
    SystemSnapshot s = snapshot;
    s.timestamp = systemNow();
    return s;
  }
};

/// Mostly gates of the 20 sessions (bound through their agent's pid), and every eighth request a
/// gate id never seen before whose pid (this process's) is walked up the real process tree and
/// found in no session: the decisions that raise events and log lines. Like the hook events of an
/// agent no session claims, they share one pid, so the engine reads its chain once a second;
/// EngineBench's BM_DecideOnThisMachine/walk:1 has the cost of a read every time.
GateRequest requestNumber(int i) {
  GateRequest r;
  r.agent = AgentKind::claudeCode;
  r.event = GateEvent::preToolUse;
  r.toolName = "Bash";
  if (i % 8 == 0) {
    r.sessionId = "fresh-" + std::to_string(i);
    r.agentPID = static_cast<std::int32_t>(::getpid());
  } else {
    r.sessionId = "gate-" + std::to_string(i % 20);
    r.agentPID = bench::kFirstPID + (i % 20) * 5;
  }
  return r;
}

struct Round {
  std::vector<double> micros;
  bool stalled = false;
};

/// Runs the decisions on their own thread so that a stalled one can be noticed and left behind. The
/// watcher only looks at a counter every 100 ms: waking it for every decision would put a third
/// busy thread on the cores the measured ones share.
Round decide(GateDecider& decider) {
  struct Shared {
    std::vector<double> micros = std::vector<double>(kDecisions);
    std::atomic<int> finished{0};
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, &decider] {
    for (int i = 0; i < kDecisions; ++i) {
      const GateRequest request = requestNumber(i);
      const auto start = Clock::now();
      decider.decide(request);
      shared->micros[static_cast<std::size_t>(i)] =
          std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      shared->finished.store(i + 1, std::memory_order_release);
    }
  }).detach();
  Round round;
  int seen = 0;
  auto lastProgress = Clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int finished = shared->finished.load(std::memory_order_acquire);
    if (finished == kDecisions) break;
    if (finished != seen) {
      seen = finished;
      lastProgress = Clock::now();
    } else if (Clock::now() - lastProgress > kStalled) {
      round.stalled = true;
      break;
    }
  }
  const int finished = shared->finished.load(std::memory_order_acquire);
  round.micros.assign(shared->micros.begin(), shared->micros.begin() + finished);
  std::sort(round.micros.begin(), round.micros.end());
  return round;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

void report(const char* name, const Round& round) {
  const double p99 = percentile(round.micros, 0.99);
  std::printf("%s: %zu decisions, p50 %.1f us, p99 %.1f us, max %.1f us, p99 ratio to the %.0f us target %.2f%s\n",
              name, round.micros.size(), percentile(round.micros, 0.5), p99,
              round.micros.empty() ? 0.0 : round.micros.back(), kTargetMicros, p99 / kTargetMicros,
              round.stalled ? "; STALLED: a decision did not finish within 2 s" : "");
  std::fflush(stdout);
}

/// Points standard error at a pipe whose buffer is already full and whose reading end is kept
/// open but never read, so every further write to it blocks.
void makeStandardErrorAFullPipe() {
  int ends[2];
  if (::pipe(ends) != 0) std::exit(1);
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (::write(ends[1], filler.data(), filler.size()) > 0) {
  }
  ::fcntl(ends[1], F_SETFL, 0);
  ::dup2(ends[1], STDERR_FILENO);
  ::close(ends[1]);  // ends[0] stays open and unread
}

}  // namespace

int main() {
  char pattern[] = "/tmp/vt-gatepath-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path support = pattern;
  const int devNull = ::open("/dev/null", O_WRONLY);
  ::dup2(devNull, STDERR_FILENO);

  AppLog log;
  auto say = [&log](const std::string& line) { log.line(line); };
  auto source = LiveDataSource::create(LiveDependencies{std::make_shared<SceneSampler>(),
                                                        std::make_shared<LinuxProcessController>(), support,
                                                        SamplingCadence{1, 1}, systemNow, [](double) {}, say});
  LoggingDecider decider(*source->gateDecider(), [&log](std::string_view line) { log.line(line); });
  source->start();
  std::atomic<bool> ticking{true};
  std::thread([source, &ticking] {
    while (ticking) source->tick();
  }).detach();

  std::printf("GatePathBench: %d decisions per round while ticks over %zu processes run back to back\n", kDecisions,
              bench::scene().processes.size());
  for (int i = 0; i < 2000; ++i) decider.decide(requestNumber(i));  // warm up
  report("standard error drained", decide(decider));
  makeStandardErrorAFullPipe();
  report("standard error a full pipe nobody reads", decide(decider));
  std::error_code ignored;
  std::filesystem::remove_all(support, ignored);
  // Threads stuck on the full pipe cannot be joined; leave without running destructors.
  std::_Exit(0);
}
