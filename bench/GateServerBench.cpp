// The gate server under load: an instant decider, 64 client threads each sending gate requests
// back to back through GateClient with the gate's own time-outs (0.2 s connect, 0.5 s request) for
// a fixed time. Reports answered requests per second against the 20,000 a second the server must
// sustain, the requests that failed (dropped), and the latency percentiles.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ipc/GateClient.hpp"
#include "ipc/GateIPCError.hpp"
#include "ipc/GateServer.hpp"

using namespace lumereth;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 64;
constexpr double kTarget = 20'000;
constexpr double kSecondsPerRound = 3;
constexpr int kRounds = 3;

struct InstantDecider : GateDecider {
  GateResponse decide(const GateRequest&) override { return GateResponse::allow(); }
};

struct Round {
  double seconds = 0;
  std::size_t answered = 0;
  std::size_t dropped = 0;
  std::vector<double> latenciesMs;
};

Round runRound(const std::filesystem::path& socket) {
  std::atomic<bool> go{false}, stop{false};
  std::vector<std::vector<double>> latencies(kClients);
  std::vector<std::size_t> dropped(kClients, 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      const GateClient client{socket, 0.2, 0.5};
      const GateRequest request{1, "bench-" + std::to_string(c), AgentKind::claudeCode, GateEvent::preToolUse,
                                "Bash", 4242, "/home/dev/project", 0};
      latencies[c].reserve(100'000);
      while (!go) std::this_thread::yield();
      while (!stop) {
        const auto start = Clock::now();
        try {
          if (client.request(request).decision != GateDecision::allow) ++dropped[c];
          latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        } catch (const std::exception&) {
          ++dropped[c];
        }
      }
    });
  const auto start = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(kSecondsPerRound));
  stop = true;
  for (auto& t : clients) t.join();
  Round round;
  round.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int c = 0; c < kClients; ++c) {
    round.latenciesMs.insert(round.latenciesMs.end(), latencies[c].begin(), latencies[c].end());
    round.dropped += dropped[c];
  }
  round.answered = round.latenciesMs.size();
  std::sort(round.latenciesMs.begin(), round.latenciesMs.end());
  return round;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/vt-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path dir = pattern;
  InstantDecider decider;
  GateServer server(dir / "gate.sock", decider, 1.0);
  server.start();
  {  // warm up
    const GateClient client{dir / "gate.sock", 0.2, 0.5};
    for (int i = 0; i < 2000; ++i) client.request({1, "warm", AgentKind::codex, GateEvent::stop, {}, {}, {}, 0});
  }
  std::printf("GateServerBench: %d concurrent clients, instant decider, %d rounds of %.0f s\n", kClients, kRounds,
              kSecondsPerRound);
  double worstRate = 1e18;
  std::size_t totalDropped = 0;
  for (int r = 0; r < kRounds; ++r) {
    const Round round = runRound(dir / "gate.sock");
    const double rate = static_cast<double>(round.answered) / round.seconds;
    worstRate = std::min(worstRate, rate);
    totalDropped += round.dropped;
    std::printf("  round %d: %zu answered in %.2f s = %.0f requests/s, dropped %zu, latency p50 %.3f ms, "
                "p99 %.3f ms, max %.3f ms\n",
                r + 1, round.answered, round.seconds, rate, round.dropped, percentile(round.latenciesMs, 0.5),
                percentile(round.latenciesMs, 0.99), round.latenciesMs.empty() ? 0.0 : round.latenciesMs.back());
  }
  std::printf("slowest round: %.0f requests/s, %.2f times the required %.0f; dropped in all rounds: %zu\n", worstRate,
              worstRate / kTarget, kTarget, totalDropped);
  server.stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
