#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/live/LiveDataSource.hpp"
#include "core/probes/ProcessSignalError.hpp"
#include "support/CleanerFakes.hpp"
#include "support/DataSourceWorld.hpp"
#include "support/Eventually.hpp"
#include "support/Thrown.hpp"

using namespace lumereth;
using namespace std::chrono_literals;
using vantiro_test::FakeProcessController;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

/// Refuses the termination signal for chosen processes and lets a test wait for that refusal.
class RefusingController : public FakeProcessController {
 public:
  std::set<std::int32_t> refuse;

  void terminate(std::int32_t pid) override {
    if (!refuse.contains(pid)) return FakeProcessController::terminate(pid);
    {
      std::lock_guard lock(mutex_);
      refused_ = true;
    }
    changed_.notify_all();
    throw ProcessSignalError::notPermitted();
  }
  void waitForRefusal() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return refused_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool refused_ = false;
};

/// Remembers every change asked of it; can be told to fail with a given error.
class RecordingLoginItem : public LoginItemController {
 public:
  bool enabled = false;
  std::vector<bool> changes;
  std::function<void()> failure;

  bool isEnabled() override { return enabled; }
  void setEnabled(bool on) override {
    changes.push_back(on);
    if (failure) failure();
    enabled = on;
  }
};

class CannedTransport : public UpdateTransport {
 public:
  UpdateResponse fetch(const UpdateRequest&, std::stop_token) override {
    return {R"({"version": "9.0", "url": "https://example.com/9.0"})", 200};
  }
};

ProcessSample leftover(std::int32_t pid, Date now, std::uint32_t user) {
  ProcessSample p;
  p.pid = pid;
  p.ppid = 1;
  p.name = "node";
  p.arguments = {"node", "/work/app/node_modules/vite/bin/vite.js"};
  p.residentBytes = 100 * kMiB;
  p.startTime = addSeconds(now, -7 * 3600);
  p.userID = user;
  return p;
}

struct ActionsFixture : vantiro_test::DataSourceWorld<RefusingController> {
  std::shared_ptr<RecordingLoginItem> login = std::make_shared<RecordingLoginItem>();

  LiveDependencies dependencies() {
    LiveDependencies d = DataSourceWorld::dependencies();
    d.hooks = std::make_shared<HookManager>(HookManager{home.path(), GateHelperLocation::found("/opt/v/vantiro-gate")});
    d.loginItem = login;
    return d;
  }
  SystemSnapshot snapshotWith(std::vector<ProcessSample> listed) {
    return vantiro_test::dataSourceSnapshot(clock.now(), std::move(listed));
  }
};

std::string actionError(const std::function<void()>& action) {
  const auto error = vantiro_test::thrown<ui::ActionError>(action);
  return error ? error->message() : "";
}

TEST_F(ActionsFixture, StoppingAllLeftoversCountsTheFailuresAndNamesTheOneThatFinishedFirst) {
  // 301 is refused at once; 302 ignores the polite signal and cannot be forced, which it only finds
  // out after waiting for 301's refusal; 303 quits when asked.
  processes->refuse = {301};
  processes->killError = ProcessSignalError::notPermitted();
  for (const std::int32_t pid : {301, 302, 303}) processes->table[pid] = {1, true, pid != 302};
  sleep = [this](double) { processes->waitForRefusal(); };
  sampler->push(snapshotWith({leftover(301, clock.now(), processes->user), leftover(302, clock.now(), processes->user),
                              leftover(303, clock.now(), processes->user)}));
  auto source = LiveDataSource::create(dependencies());
  source->tick();
  ASSERT_EQ(source->engine()->orphans().size(), 3u);
  const int ticks = sampler->callCount();

  const std::string denied = ProcessSignalError::notPermitted().description();
  const std::string refused = "Vantiro could not stop vite: " + denied;
  const std::string unforced = "vite did not quit, and Vantiro could not force it: " + denied;
  // 302 waits for 301's refusal, so 301 nearly always finishes first; a thread switch between the
  // refusal and its message may still let 302 overtake it, and then 302's problem is the first.
  const std::string message = actionError([&] { source->stopAllOrphans(); });
  EXPECT_THAT(message, ::testing::AnyOf("2 processes could not be stopped. First problem: " + refused,
                                        "2 processes could not be stopped. First problem: " + unforced));
  EXPECT_FALSE(processes->isRunning(303));
  // One tick to look at 302 again before forcing it, and the one that follows every stop.
  EXPECT_EQ(sampler->callCount(), ticks + 2);

  EXPECT_EQ(actionError([&] { source->stopOrphan(301); }), refused) << "one failure passes on unchanged";
  EXPECT_EQ(sampler->callCount(), ticks + 3);
  EXPECT_EQ(actionError([&] { source->stopOrphan(4242); }), "That process is not in the leftover list any more.");
  EXPECT_EQ(sampler->callCount(), ticks + 4);
}

TEST_F(ActionsFixture, OneFailedStopAmongManyIsReportedAsItIs) {
  processes->refuse = {402};
  processes->table[401] = {};
  processes->table[402] = {};
  sampler->push(snapshotWith({leftover(401, clock.now(), processes->user), leftover(402, clock.now(), processes->user)}));
  auto source = LiveDataSource::create(dependencies());
  source->tick();
  EXPECT_EQ(actionError([&] { source->stopAllOrphans(); }),
            "Vantiro could not stop vite: " + ProcessSignalError::notPermitted().description());
  EXPECT_FALSE(processes->isRunning(401));
  // Each stop the user asked for is in the log, done or not, with the process it was.
  const auto inLog = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(inLog("Stopped leftover process 401 (vite) at the user's request")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(inLog("Could not stop leftover process 402 (vite) at the user's request: Vantiro could not stop vite: " +
                    ProcessSignalError::notPermitted().description()))
      << ::testing::PrintToString(lines);

  sampler->push(snapshotWith({}));
  source->tick();
  source->stopAllOrphans();  // nothing to stop: nothing to report
}

TEST_F(ActionsFixture, PreferencesComeFromTheSettingsWithTheLoginItemsRealState) {
  auto source = LiveDataSource::create(dependencies());
  login->enabled = true;
  EXPECT_TRUE(source->preferences().launchAtLogin) << "the system's state, not the stored flag";
  login->enabled = false;
  const ui::Preferences shown = source->preferences();
  EXPECT_EQ(shown.reservePercent, 15);

  // The same preferences, only spelled differently, change nothing and write nothing.
  ui::Preferences same = shown;
  same.projectRoots.push_back(" " + same.projectRoots.front() + "/ ");
  source->updatePreferences(same);
  EXPECT_TRUE(login->changes.empty());
  EXPECT_EQ(source->saveAndStop().settings, SaveOutcome::unchanged);
  EXPECT_FALSE(std::filesystem::exists(home / "settings.json"));
}

TEST_F(ActionsFixture, ChangedPreferencesAreNormalisedStoredAndReachTheEngine) {
  auto source = LiveDataSource::create(dependencies());
  ui::Preferences wanted = source->preferences();
  wanted.reservePercent = 2;
  wanted.maxHoldMinutes = 45;
  wanted.launchAtLogin = true;
  source->updatePreferences(wanted);

  EXPECT_EQ(login->changes, std::vector<bool>{true});
  const AppSettings settings = source->currentSettings();
  EXPECT_DOUBLE_EQ(settings.policy.memoryReserveFraction, 0.05);
  EXPECT_DOUBLE_EQ(settings.policy.maxHoldDuration, 20 * 60);
  EXPECT_TRUE(settings.ui.launchAtLogin);
  EXPECT_EQ(source->engine()->settings().memoryReserveFraction, 0.05);
  EXPECT_EQ(source->saveAndStop().settings, SaveOutcome::saved);
  EXPECT_TRUE(std::filesystem::exists(home / "settings.json"));
}

TEST_F(ActionsFixture, AFailedLoginItemChangeLeavesTheSettingsAlone) {
  struct Case {
    const char* name;
    std::shared_ptr<LoginItemController> item;
    std::string expected;
  };
  auto failing = [](std::function<void()> failure) {
    auto item = std::make_shared<RecordingLoginItem>();
    item->failure = std::move(failure);
    return item;
  };
  const Case cases[] = {
      {"cannot register", std::make_shared<UnavailableLoginItem>(), UnavailableLoginItem::kMessage},
      {"the platform's sentence", failing([] { throw LoginItemError("Vantiro could not write the unit."); }),
       "Vantiro could not write the unit."},
      {"anything else", failing([] { throw std::runtime_error("disk full"); }),
       "Vantiro could not change Open at Login: disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveDependencies d = dependencies();
    d.loginItem = c.item;
    auto source = LiveDataSource::create(d);
    const AppSettings before = source->currentSettings();
    ui::Preferences wanted = source->preferences();
    wanted.launchAtLogin = true;
    wanted.reservePercent = 30;
    EXPECT_EQ(actionError([&] { source->updatePreferences(wanted); }), c.expected);
    EXPECT_EQ(source->currentSettings(), before);
    EXPECT_EQ(source->saveAndStop().settings, SaveOutcome::unchanged);
  }
}

TEST_F(ActionsFixture, HookActionsGoThroughTheHookManager) {
  auto source = LiveDataSource::create(dependencies());
  std::filesystem::create_directories(home / ".claude");
  EXPECT_EQ(source->hookStatuses().at(0).state, ui::HookState::notInstalled);
  source->installHooks(AgentKind::claudeCode);
  EXPECT_EQ(source->hookStatuses().at(0).state, ui::HookState::installed);
  EXPECT_EQ(actionError([&] { source->installHooks(AgentKind::other); }), "Vantiro has no hooks for Agent yet.");
  source->uninstallHooks(AgentKind::claudeCode);
  EXPECT_EQ(source->hookStatuses().at(0).state, ui::HookState::notInstalled);

  LiveDependencies without = dependencies();
  without.hooks = nullptr;
  auto bare = LiveDataSource::create(without);
  EXPECT_TRUE(bare->hookStatuses().empty());
  EXPECT_TRUE(actionError([&] { bare->installHooks(AgentKind::codex); }).starts_with("Vantiro cannot find its helper"));
}

TEST_F(ActionsFixture, UpdateStatusComesFromTheServiceOrIsTheBuildsOwn) {
  auto plain = LiveDataSource::create(dependencies());
  auto single = plain->updateStatusStream();
  const auto only = single->nextFor(1s);
  ASSERT_TRUE(only);
  EXPECT_FALSE(only->lastChecked);
  EXPECT_FALSE(single->nextFor(1s)) << "then the stream ends";
  plain->checkForUpdatesNow();

  LiveDependencies d = dependencies();
  d.updates = UpdateDependencies{AppVersion("1.0", std::nullopt, 3), "https://updates.example.com/latest",
                                 std::make_shared<CannedTransport>(), UpdateSchedule{}};
  auto source = LiveDataSource::create(d);
  auto statuses = source->updateStatusStream();
  const auto first = statuses->nextFor(1s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->current.build, 3);
  source->checkForUpdatesNow();
  EXPECT_TRUE(vantiro_test::eventually([&] {
    const auto next = statuses->nextFor(100ms);
    return next && next->available && next->available->version == "9.0";
  }, 2));
  EXPECT_TRUE(std::filesystem::exists(home / "updates.json"));
  source->saveAndStop();
  EXPECT_TRUE(vantiro_test::eventually([&] { return statuses->hasEnded(); }, 2));
}

TEST_F(ActionsFixture, OnlyWhatTheLastScanOfferedGoesToTheTrashAndOnlyOnce) {
  using vantiro_test::ScriptedRule;
  auto files = std::make_shared<vantiro_test::FakeFileSystem>();
  auto trasher = std::make_shared<vantiro_test::FakeTrasher>();
  const auto found = [](const std::string& path) {
    CleanupCandidate c;
    c.path = path;
    c.bytes = 10;
    c.safety = CleanupSafety::safe;
    return c;
  };
  // Real folders: a scan pins what it offers, and only pinned items move.
  home.write("a/node_modules/x", "x");
  home.write("b/node_modules/x", "x");
  const CleanupCandidate a = found((home / "a/node_modules").string()), b = found((home / "b/node_modules").string());
  const std::vector<std::shared_ptr<const CleanupRule>> rules{std::make_shared<ScriptedRule>(
      "r", CleanupCategory::developer, [&](const CleanupContext&) { return std::vector{a, b}; })};
  LiveDependencies d = dependencies();
  d.cleaner = std::make_shared<LiveCleaner>(
      "/home/u", [files](std::int64_t) { return files; }, std::make_shared<vantiro_test::FakeGitProbe>(),
      std::make_shared<vantiro_test::FakeCommandRunner>(), trasher, nullptr, VolumeCapacityReader{},
      std::vector<std::filesystem::path>{},
      [rules](const CleanerSettings&, const std::shared_ptr<CommandRunner>&) { return rules; });
  auto source = LiveDataSource::create(d);

  const std::string notOffered = "This item is not in the last scan. Scan again.";
  EXPECT_EQ(source->trash({a}).failures, (std::vector<ui::TrashReport::Failure>{{a.path, notOffered}}))
      << "nothing is offered before a scan";
  auto scan = source->scanForCleanup();
  std::optional<ui::ScanEvent> last;
  while (auto event = scan->next()) last = std::move(event);
  ASSERT_TRUE(last && std::holds_alternative<ui::ScanFinished>(*last));

  const CleanupCandidate stranger = found((home / "elsewhere").string());
  const ui::TrashReport report = source->trash({a, stranger});
  EXPECT_EQ(report.trashed, std::vector{a});
  EXPECT_EQ(report.failures, (std::vector<ui::TrashReport::Failure>{{stranger.path, notOffered}}));
  EXPECT_EQ(trasher->moved, std::vector<std::string>{a.path});
  // Only what was moved leaves the offer.
  EXPECT_EQ(source->trash({a}).failures.size(), 1u);
  EXPECT_EQ(source->trash({b}).trashed, std::vector{b});

  files->unreadable("/home/u");
  EXPECT_TRUE(actionError([&] { source->diskUsage(); }).starts_with("Vantiro could not measure the disk: "));

  auto bare = LiveDataSource::create(dependencies());
  EXPECT_EQ(actionError([&] { bare->diskUsage(); }), "Vantiro could not measure the disk: The cleaner is not available.");
  const auto failed = bare->scanForCleanup()->next();
  ASSERT_TRUE(failed);
  EXPECT_TRUE(std::holds_alternative<ui::ScanFailed>(*failed));
}

}  // namespace
