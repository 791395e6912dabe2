#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/agents/OrphanDetector.hpp"
#include "core/agents/Samples.hpp"
#include "support/Fakes.hpp"

using namespace lumereth;
using vantiro_test::Sample;

namespace {

const Date kNow = dateFromSeconds(1'700'000'000);
Date secondsAgo(double seconds) { return addSeconds(kNow, -seconds); }

const std::string kDevServer = "This development server has no agent parent and has run longer than the age limit.";
const std::string kWine = "This Wine service has no parent and has run longer than the age limit.";
const std::string kWineCPU = "This Wine service has no parent and uses unusually high CPU.";
const std::string kShell = "This agent shell has no agent parent and has run longer than the age limit.";
const std::string kBuildService = "This build service has no agent parent and has run longer than the age limit.";

Sample vite(std::int32_t pid, std::int32_t ppid = 1) {
  return std::move(Sample(pid, ppid, "node").args({"node", "/p/node_modules/.bin/vite", "--port", "5173"}));
}

}  // namespace

TEST(OrphanDetector, RecognisesLeftoversByPatternParentAndAge) {
  struct Case {
    const char* what;
    ProcessSample process;
    std::optional<std::string> reason;  ///< absent: not a leftover
    WorkloadSet workloads = {};
  };
  using enum WorkloadTag;
  const Date old = secondsAgo(7200);
  const Case cases[] = {
      {"re-parented vite under node", vite(10).started(old), kDevServer, {devServer, jsTooling}},
      {"vite under a shell", vite(10, 500).started(secondsAgo(1e7)), std::nullopt},
      {"next dev under bun", Sample(10, 1, "bun").args({"bun", "run", "next", "dev"}).started(old), kDevServer,
       {devServer, jsTooling}},
      {"metro by name", Sample(10, 1, "metro").started(old), kDevServer, {devServer, jsTooling}},
      {"plain node", Sample(10, 1, "node").args({"node", "server.js"}).started(old), std::nullopt},
      {"system path", vite(10).exe("/usr/libexec/vite").started(old), std::nullopt},
      {"system path in other case", vite(10).exe("/USR/SBIN/node").started(old), std::nullopt},
      {"other path", vite(10).exe("/usr/bin/node").started(old), kDevServer, {devServer, jsTooling}},
      {"esbuild service", Sample(10, 1, "esbuild").args({"esbuild", "--service=0.19.2", "--ping"}).started(old),
       kBuildService, {jsTooling}},
      {"esbuild without service", Sample(10, 1, "esbuild").args({"esbuild", "app.ts"}).started(old), std::nullopt},
      {"agent shell", Sample(10, 1, "zsh").args({"/bin/zsh", "-c", "source /home/u/.claude/shell-snapshots/s.sh"})
                          .started(old),
       kShell, {other}},
      {"ordinary shell", Sample(10, 1, "zsh").args({"/bin/zsh", "-l"}).started(old), std::nullopt},
      {"wine service by path", Sample(10, 1, "services.exe").args({"C:\\Windows\\System32\\services.exe"}).started(old),
       kWine, {other}},
      {"wine service by name", Sample(10, 1, "services.exe").args({"/home/u/.wine/drive_c/windows/system32/services.exe"}).started(old), kWine,
       {other}},
      {"services.exe outside wine", Sample(10, 1, "services.exe").started(old), std::nullopt},
      {"no start time", vite(10), std::nullopt},
      {"too young", vite(10).started(secondsAgo(60)), std::nullopt},
  };
  const OrphanDetector detector(3600.0);
  for (const auto& c : cases) {
    const auto found = detector.detect({c.process}, kNow);
    ASSERT_EQ(found.size(), c.reason ? 1u : 0u) << c.what;
    if (!c.reason) continue;
    EXPECT_EQ(found[0].reason, *c.reason) << c.what;
    EXPECT_EQ(found[0].workloads, c.workloads) << c.what;
    EXPECT_EQ(found[0].process, c.process) << c.what;
  }
}

TEST(OrphanDetector, TheUsersServiceManagerAdoptsLikePIDOne) {
  const Date old = secondsAgo(7200);
  const OrphanDetector detector(3600.0);
  const ProcessSample manager = Sample(700, 1, "systemd").args({"/lib/systemd/systemd", "--user"});
  const ProcessSample systemService = Sample(701, 1, "systemd").args({"/lib/systemd/systemd-logind"});
  const ProcessSample shell = Sample(702, 700, "bash").args({"bash", "--user"});
  const auto found = detector.detect({manager, systemService, shell, vite(10, 700).started(old),
                                      vite(11, 701).started(old), vite(12, 702).started(old)},
                                     kNow);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].process.pid, 10);
}

TEST(OrphanDetector, ListsOnlyTheUsersOwnProcessesThatAreNoServices) {
  const Date old = secondsAgo(7 * 3600);  // past the default age limit
  auto controller = std::make_shared<vantiro_test::FakeProcessController>();
  controller->user = 1000;
  controller->services = {13};
  const std::vector<ProcessSample> processes = {
      vite(10).started(old).user(1000),  // the user's own leftover
      vite(11).started(old).user(0),     // root's, though the detector may run as root too
      vite(12).started(old),             // nobody can tell whose
      vite(13).started(old).user(1000),  // runs as a service unit of its own
  };
  std::vector<std::int32_t> pids;
  for (const auto& orphan : OrphanDetector(PolicySettings{}, controller).detect(processes, kNow))
    pids.push_back(orphan.process.pid);
  EXPECT_EQ(pids, std::vector<std::int32_t>{10});
  // Without a controller there is no user to compare with: the rules alone decide.
  EXPECT_EQ(OrphanDetector(PolicySettings{}).detect(processes, kNow).size(), 4u);
}

TEST(OrphanDetector, AgeLimit) {
  const auto detectAged = [](double minimumAge, Sample process) {
    return OrphanDetector(minimumAge).detect({process}, kNow);
  };
  EXPECT_TRUE(detectAged(3600, vite(10).started(secondsAgo(3599))).empty());
  ASSERT_EQ(detectAged(3600, vite(10).started(secondsAgo(3600))).size(), 1u);
  EXPECT_DOUBLE_EQ(detectAged(3600, vite(10).started(secondsAgo(3600)))[0].age, 3600);

  // A start in the future counts as age 0; a negative limit means no limit, but a start time is
  // still needed.
  const auto future = detectAged(0, vite(10).started(addSeconds(kNow, 30)));
  ASSERT_EQ(future.size(), 1u);
  EXPECT_EQ(future[0].age, 0);
  EXPECT_EQ(detectAged(-1, vite(10).started(kNow)).size(), 1u);
  EXPECT_TRUE(detectAged(-1, vite(10)).empty());
  // The default settings wait six hours.
  PolicySettings defaults;
  EXPECT_TRUE(OrphanDetector(defaults).detect({vite(10).started(secondsAgo(21599))}, kNow).empty());
}

TEST(OrphanDetector, BusyWineServiceIsReportedAtOnce) {
  const Sample wine = std::move(Sample(10, 1, "services.exe").args({"c:\\windows\\system32\\services.exe"}));
  PolicySettings settings;
  settings.orphanHighCPUPercent = 80;
  const OrphanDetector detector(settings);

  const auto busy = detector.detect({Sample(wine).cpu(80).started(secondsAgo(1))}, kNow);
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(busy[0].reason, kWineCPU);
  EXPECT_EQ(busy[0].workloads, WorkloadSet{WorkloadTag::other});
  EXPECT_DOUBLE_EQ(busy[0].age, 1);
  EXPECT_EQ(detector.detect({Sample(wine).cpu(95)}, kNow).at(0).age, 0);  // no start time needed

  EXPECT_TRUE(detector.detect({Sample(wine).cpu(79.9).started(secondsAgo(1))}, kNow).empty());
  EXPECT_EQ(detector.detect({Sample(wine).cpu(79.9).started(secondsAgo(30000))}, kNow).at(0).reason, kWine);
  // Busy dev servers get no such shortcut.
  EXPECT_TRUE(detector.detect({vite(11).cpu(400).started(secondsAgo(1))}, kNow).empty());

  settings.orphanHighCPUPercent = -5;  // counts as 0: any Wine service qualifies
  EXPECT_EQ(OrphanDetector(settings).detect({wine}, kNow).at(0).reason, kWineCPU);
}

TEST(OrphanDetector, SortsOldestFirstThenByPID) {
  const std::vector<ProcessSample> processes{
      vite(30).started(secondsAgo(4000)), vite(20).started(secondsAgo(9000)), vite(12).started(secondsAgo(4000)),
      vite(40, 2).started(secondsAgo(99999))};
  std::vector<std::int32_t> pids;
  for (const auto& o : OrphanDetector(3600.0).detect(processes, kNow)) pids.push_back(o.id());
  EXPECT_EQ(pids, (std::vector<std::int32_t>{20, 12, 30}));
}
