// Opening a memory group of 1,000 processes on an attached screen, against the 50 ms it may take:
// the app finds the group's members and parents in its latest sample (the engine scene with 1,000
// "sleep" processes added under one shell), the answer crosses the control socket, and the screen
// takes it in and lays out its first frame at 200×60, sorted and as a tree.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "EngineScene.hpp"
#include "QuietSource.hpp"
#include "control/ControlServer.hpp"
#include "control/RemoteDataSource.hpp"
#include "core/live/LiveEngine.hpp"
#include "screens/ScreenLayout.hpp"

using namespace lumereth;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kOpenTargetMs = 50;
constexpr int kOpens = 100;
constexpr int kGroupSize = 1000;

// Only the group and the dashboard answer; nothing else is asked of it.
class SampleSource : public bench::QuietSource {
 public:
  SampleSource(SystemSnapshot snapshot, ui::Dashboard dashboard)
      : snapshot_(std::move(snapshot)), dashboard_(std::move(dashboard)) {}
  ui::GroupProcesses groupProcesses(const std::string& groupID) override {
    return ui::groupProcesses(groupID, snapshot_.processes, dashboard_.sessions);
  }
  std::unique_ptr<EventStream<ui::Dashboard>> dashboardStream() override {
    auto channel = std::make_shared<QueueChannel<ui::Dashboard>>();
    channel->send(dashboard_);
    return std::make_unique<QueuedStream<ui::Dashboard>>(channel);
  }

 private:
  SystemSnapshot snapshot_;
  ui::Dashboard dashboard_;
};

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double percentile(std::vector<double> ms, double p) {
  std::sort(ms.begin(), ms.end());
  return ms[static_cast<std::size_t>(p * static_cast<double>(ms.size() - 1))];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/vt-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path dir = pattern;
  const std::filesystem::path socket = dir / "support/control.sock";

  SystemSnapshot scene = bench::scene();
  const std::int32_t shell = bench::kFirstPID + 100'000;
  scene.processes.push_back(bench::process(shell, 1, "sh", {"sh", "-c", "sleepers"}));
  for (int i = 0; i < kGroupSize; ++i)
    scene.processes.push_back(bench::process(shell + 1 + i, shell, "sleep", {"sleep", std::to_string(6000 + i)}));
  LiveEngine engine(PolicySettings{}, std::nullopt, nullptr, [] { return dateFromSeconds(1'700'000'000); });
  const ui::Dashboard dashboard = engine.ingest(scene);
  SampleSource source(scene, dashboard);
  ControlServer server(socket, source);
  server.start();
  const auto remote = RemoteDataSource::connect(socket);

  std::vector<double> sortedMs, treeMs, fetchMs, receiveMs, layoutMs;
  std::size_t lines = 0;
  for (int i = 0; i < kOpens; ++i) {
    for (const bool tree : {false, true}) {
      ui::ScreenModel model({false, "/home/dev", "updates.example"});
      model.receive(ui::event::DashboardArrived{dashboard});
      model.press(ui::Key::of('2'));
      model.press(ui::Key::of('/'));
      for (const char c : std::string("sleep")) model.press(ui::Key::of(static_cast<char32_t>(c)));
      model.press(ui::Key::of(ui::Key::Code::enter));
      if (tree) model.press(ui::Key::of('t'));
      const auto start = Clock::now();
      model.press(ui::Key::of(ui::Key::Code::enter));
      auto processes = remote->groupProcesses("process:sleep");
      const auto fetched = Clock::now();
      model.receive(ui::event::GroupLoaded{"process:sleep", std::move(processes), ""});
      const auto received = Clock::now();
      const ui::Frame frame = ui::layoutScreens(model, 200, 60, dateFromSeconds(1'700'000'000));
      (tree ? treeMs : sortedMs).push_back(since(start));
      fetchMs.push_back(std::chrono::duration<double, std::milli>(fetched - start).count());
      receiveMs.push_back(std::chrono::duration<double, std::milli>(received - fetched).count());
      layoutMs.push_back(since(received));
      lines = model.groupLines().size();
      if (frame.lines.size() != 60) return 1;
    }
  }
  server.stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  std::printf("MemoryGroupBench: a group of %zu processes among %zu, opened %d times each way\n", lines,
              scene.processes.size(), kOpens);
  for (const auto& [name, ms] : {std::pair{"sorted", &sortedMs}, std::pair{"tree", &treeMs}}) {
    const double p99 = percentile(*ms, 0.99);
    std::printf("  %-6s: p50 %.3f ms, p99 %.3f ms; p99 is %.3f of the %.0f ms allowed\n", name, percentile(*ms, 0.5), p99,
                p99 / kOpenTargetMs, kOpenTargetMs);
  }
  std::printf("  of which (p50, both ways): the app's answer across the socket %.3f ms, the screen taking it in %.3f ms, "
              "the first frame %.3f ms\n",
              percentile(fetchMs, 0.5), percentile(receiveMs, 0.5), percentile(layoutMs, 0.5));
  return lines == static_cast<std::size_t>(kGroupSize) + 1 ? 0 : 1;
}
