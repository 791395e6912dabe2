/*
 * Tests of the live data source, run against a fixture world that supplies a settable clock, a
 * queue of sampler results, a temporary home folder and the captured log lines. Each test queues
 * snapshots, creates a source, and then either ticks it by hand or lets its background loop run.
 * It then checks dashboards, sampler call counts, saved files and log lines, and ends with
 * saveAndStop. Checks that depend on the loop thread poll with eventually, because that loop runs
 * in real time while the fixture clock only moves when a test advances it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/live/LiveDataSource.hpp"
#include "support/DataSourceWorld.hpp"
#include "support/Eventually.hpp"

using namespace lumereth;
using namespace std::chrono_literals;
using vantiro_test::FakeSampler;

namespace {

// Bytes in one mebibyte. Snapshot sizes are given in MiB and expected byte counts multiply by
// this, so 4000 MiB available is checked as 4000 * kMiB bytes.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Builds a snapshot with one agent process: pid 100, parent 1, 300 MiB resident, with 8000 MiB
// available by default. Tests change only availableMiB, so the session "pid:100" stays the same
// while the memory reading moves.
SystemSnapshot snapshot(Date at, std::uint64_t availableMiB = 8000) {
  ProcessSample claude;
  claude.pid = 100;
  claude.ppid = 1;
  claude.name = "claude";
  claude.arguments = {"claude"};
  claude.residentBytes = 300 * kMiB;
  return vantiro_test::dataSourceSnapshot(at, {claude}, availableMiB);
}

// Adds shortcuts over DataSourceWorld. The sampler, clock, home folder, log lines and
// dependencies() used below all come from that base.
struct DataSourceFixture : vantiro_test::DataSourceWorld<> {
  int samplerCalls() { return sampler->callCount(); }
  /// A data source on `folders` whose settings and footprints both need saving.
  std::shared_ptr<LiveDataSource> withBothFilesToSave(const LiveFolders& folders) {
    // Copies the world's dependencies so that only the folders differ from the other tests.
    LiveDependencies deps = dependencies();
    deps.folders = folders;
    // Queued before create so the first tick has a sample to read instead of a sampling failure.
    sampler->push(snapshot(clock.now()));
    auto source = LiveDataSource::create(deps);
    source->tick();  // the learner starts measuring the session
    AppSettings settings = source->currentSettings();
    // This settings change is what leaves the settings needing a save. The tick above does the
    // same for the footprints.
    settings.ui.launchAtLogin = true;
    source->updateSettings(settings);
    return source;
  }
};

/// The loop runs on a real thread: two seconds for what it does next.
bool eventually(const std::function<bool()>& condition) { return vantiro_test::eventually(condition, 2); }

}  // namespace

TEST_F(DataSourceFixture, SubscribersShareDashboardsAndTheLoopStartsOnce) {
  sampler->push(snapshot(clock.now()));
  auto source = LiveDataSource::create(dependencies());
  auto first = source->dashboardStream();
  // Creating the stream starts the loop; waiting up to two seconds gives its first tick time to
  // publish.
  const auto d1 = first->nextFor(2s);
  ASSERT_TRUE(d1);
  ASSERT_EQ(d1->sessions.size(), 1u);

  auto second = source->dashboardStream();  // a second start() must not start a second loop
  // A wait of zero only succeeds if the stream already holds a dashboard, so this proves the
  // replay comes without a tick.
  const auto replay = second->nextFor(0ms);
  ASSERT_TRUE(replay) << "a new subscriber gets the last dashboard at once";
  EXPECT_EQ(replay->timestamp, d1->timestamp);

  // The loop's first tick may still be finishing (saving, self monitor): a tick asked for now joins
  // it or runs after it. Either way the loop then sleeps for the long idle interval.
  source->tick();
  // Drains whatever that tick published, so the next nextFor on each stream can only return the
  // dashboard of the tick below.
  first->nextFor(0ms);
  second->nextFor(0ms);
  // Counted after the drain so that the check below sees exactly the one sample taken by the next
  // manual tick.
  const int calls = samplerCalls();

  clock.advance(3);
  sampler->push(snapshot(clock.now(), 4000));
  // tick returns the next sleep in milliseconds: 2000 while no dashboard is visible and memory is
  // normal.
  EXPECT_EQ(source->tick(), 2000) << "no window, normal level: the idle interval";
  const auto a = first->nextFor(1s), b = second->nextFor(1s);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->timestamp, b->timestamp);
  EXPECT_EQ(a->memory.availableBytes, 4000 * kMiB);
  // The loop took no sample of its own in between, because it is asleep for the idle interval.
  EXPECT_EQ(samplerCalls(), calls + 1);

  second.reset();  // ending a stream unsubscribes it
  source->saveAndStop();
  // next() without a timeout returns empty instead of blocking once the source has stopped.
  EXPECT_FALSE(first->next()) << "shutdown ends every stream";
  EXPECT_TRUE(first->hasEnded());
}

TEST_F(DataSourceFixture, OneLogLinePerRunOfSamplingFailures) {
  auto source = LiveDataSource::create(dependencies());
  // Three failures, one success, then two failures form two runs of failures. The success between
  // them starts a new run, so two lines are expected.
  for (const char* step : {"fail", "fail", "fail", "ok", "fail", "fail"}) {
    if (std::string(step) == "ok") sampler->push(snapshot(clock.now()));
    else sampler->pushFailure("permission denied");
    source->tick();
  }
  EXPECT_EQ(linesStartingWith("Sampling failed: permission denied"), 2);
  // A failed sample still counts as a call, so each of the six ticks samples exactly once.
  EXPECT_EQ(samplerCalls(), 6);
  // The last dashboard stays; a new subscriber still gets it.
  auto stream = source->dashboardStream();
  EXPECT_TRUE(stream->nextFor(0ms));
  source->saveAndStop();
}

TEST_F(DataSourceFixture, AnIntervalOfZeroStillSleepsBetweenTicks) {
  sampler->push(snapshot(clock.now()));
  // Both intervals are zero. start() runs the loop for about half a second of real time.
  auto source = LiveDataSource::create(dependencies({0, 0}));
  source->start();
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(500ms);
  source->saveAndStop();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(samplerCalls(), 2);
  // At least 0.05 s between ticks: never more than one tick per 50 ms, plus the first.
  EXPECT_LE(samplerCalls(), static_cast<int>(elapsed / LiveDataSource::kShortestSleep) + 1);
}

TEST_F(DataSourceFixture, WakesOnlyPastTheirThresholds) {
  sampler->push(snapshot(clock.now()));
  auto source = LiveDataSource::create(dependencies());
  auto stream = source->dashboardStream();
  ASSERT_TRUE(stream->nextFor(2s));
  ASSERT_EQ(samplerCalls(), 1);

  // Only 0.3 s of clock time since the first tick. The real 150 ms sleep below gives the loop time
  // to react if the request were not dropped.
  clock.advance(0.3);
  source->setDashboardVisible(true);  // too soon after the last tick began: dropped
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(samplerCalls(), 1);

  // Hiding first lets the next call be a real open again. It comes 0.6 s after the last tick, past
  // the point where the 0.3 s call was dropped.
  source->setDashboardVisible(false);
  clock.advance(0.3);
  source->setDashboardVisible(true);
  EXPECT_TRUE(eventually([&] { return samplerCalls() == 2; })) << "opening a window refreshes at once";
  // Ticks by hand at the same clock time, so the gate checks below measure from this tick.
  EXPECT_EQ(source->tick(), 1000) << "a visible dashboard keeps the active interval";

  // A gate from a session nobody knows wakes the loop only a full second after the last tick.
  const int before = samplerCalls();
  GateRequest unknown;
  unknown.sessionId = "never-seen";
  unknown.agent = AgentKind::claudeCode;
  unknown.event = GateEvent::preToolUse;
  // 0.5 s since the last tick is under the one-second threshold, so this gate is dropped.
  clock.advance(0.5);
  source->gateDecider()->decide(unknown);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(samplerCalls(), before);
  // Another 0.6 s puts the gate 1.1 s past the last tick, over the one-second threshold.
  clock.advance(0.6);
  unknown.sessionId = "also-never-seen";  // only a session's first unmatched gate counts
  source->gateDecider()->decide(unknown);
  EXPECT_TRUE(eventually([&] { return samplerCalls() == before + 1; }));
  source->saveAndStop();
}

TEST_F(DataSourceFixture, SettingsAreSavedAfterTheDebounceAndFilesOnlyWhenDirty) {
  // A source created and stopped with no change must write neither file.
  LiveDataSource::create(dependencies())->saveAndStop();
  EXPECT_FALSE(std::filesystem::exists(home.path() / "settings.json")) << "nothing changed, nothing written";
  EXPECT_FALSE(std::filesystem::exists(home.path() / "footprints.json"));

  auto source = LiveDataSource::create(dependencies());
  // Three quick updates fall within one debounce. The saved file is checked for the last value,
  // 0.4.
  for (double reserve : {0.2, 0.3, 0.4}) {
    AppSettings settings = source->currentSettings();
    settings.policy.memoryReserveFraction = reserve;
    source->updateSettings(settings);
  }
  EXPECT_EQ(source->engine()->settings().memoryReserveFraction, 0.4) << "the engine follows at once";
  // The debounced save happens on the source's own timing, so this polls for the file instead of
  // checking at once.
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(home.path() / "settings.json"); }));
  EXPECT_EQ(SettingsStore{home.path()}.load().policy.memoryReserveFraction, 0.4);

  // A change followed at once by shutdown is not lost to the debounce.
  AppSettings settings = source->currentSettings();
  settings.ui.launchAtLogin = true;
  source->updateSettings(settings);
  // Stopping writes the still-pending change itself instead of waiting for the debounce.
  source->saveAndStop();
  EXPECT_TRUE(SettingsStore{home.path()}.load().ui.launchAtLogin);
}

TEST_F(DataSourceFixture, ReloadAppliesTheFileWithoutWritingItBack) {
  auto source = LiveDataSource::create(dependencies());
  // Written after create, so only reloadSettings can bring 0.6 into the source.
  home.write("settings.json", R"({"version": 1, "policy": {"memoryReserveFraction": 0.6}})");
  const auto before = std::filesystem::last_write_time(home.path() / "settings.json");
  source->reloadSettings();
  EXPECT_EQ(source->engine()->settings().memoryReserveFraction, 0.6);
  EXPECT_EQ(source->currentSettings().policy.memoryReserveFraction, 0.6);
  source->saveAndStop();
  // An unchanged modification time shows that a reload does not mark the settings as needing a
  // save.
  EXPECT_EQ(std::filesystem::last_write_time(home.path() / "settings.json"), before);
}

// The engine and the settings window take a value through one normalisation; what the engine
// cannot use as stored is said once per load.
TEST_F(DataSourceFixture, TheEngineAndTheWindowAgreeAndALoadSaysWhatWasClamped) {
  home.write("settings.json", R"({"version": 1, "policy": {"memoryReserveFraction": 0.95}})");
  auto source = LiveDataSource::create(dependencies());
  EXPECT_EQ(source->engine()->settings().memoryReserveFraction, 0.95);
  // The window shows the fraction as a whole percent: 0.95 becomes 95. No line is logged, because
  // 0.95 is usable as stored.
  EXPECT_EQ(source->preferences().reservePercent, 95);
  EXPECT_EQ(linesStartingWith("settings.json: "), 0);

  // Both values lie outside the usable range. The engine gets 1 for the fraction and 0 for the
  // hold duration, and each clamp logs its own line.
  home.write("settings.json", R"({"version": 1, "policy": {"memoryReserveFraction": 1.5, "maxHoldDuration": -1}})");
  source->reloadSettings();
  EXPECT_EQ(source->engine()->settings().memoryReserveFraction, 1);
  EXPECT_EQ(source->engine()->settings().maxHoldDuration, 0);
  EXPECT_EQ(source->preferences().reservePercent, 100);
  // Only the engine and the window see the clamped value; the settings as loaded keep 1.5, so a
  // later save would not rewrite it.
  EXPECT_EQ(source->currentSettings().policy.memoryReserveFraction, 1.5) << "the file's value, kept as written";
  EXPECT_EQ(linesStartingWith("settings.json: memoryReserveFraction 1.5 is outside what Vantiro can use; it uses 1.0"), 1);
  EXPECT_EQ(linesStartingWith("settings.json: maxHoldDuration -1.0 is outside what Vantiro can use; it uses 0.0"), 1);
  source->saveAndStop();
}

TEST_F(DataSourceFixture, SettingsGoToTheConfigFolderAndFootprintsToTheStateFolder) {
  // The first folder takes settings.json and the second takes footprints.json; the checks below
  // also rule out each file landing in the other folder.
  auto source = withBothFilesToSave(LiveFolders{home.path() / "config", home.path() / "state"});
  EXPECT_EQ(source->saveAndStop(), (ShutdownReport{SaveOutcome::saved, SaveOutcome::saved}));
  EXPECT_TRUE(std::filesystem::exists(home.path() / "config/settings.json"));
  EXPECT_TRUE(std::filesystem::exists(home.path() / "state/footprints.json"));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "state/settings.json"));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "config/footprints.json"));
}

TEST_F(DataSourceFixture, ResidentSizeFootprintsAreDroppedOnceAndRewrittenByShutdown) {
  home.write("footprints.json", R"({"records": [{}, {}, {}], "activePeaks": []})");
  auto source = LiveDataSource::create(dependencies());
  EXPECT_EQ(linesStartingWith("Dropped 3 learned footprints that were resident sizes. Vantiro learns them again as "
                              "physical footprints."),
            1);
  source->saveAndStop();
  const auto loaded = FootprintStore{home.path()}.loadReportingMigration();
  EXPECT_EQ(loaded.discardedLegacyEntries, 0) << "the file was rewritten in the current format";
}

TEST_F(DataSourceFixture, FailedSavesAreLoggedSettingsStayDirtyFootprintsWaitForTheNextChange) {
  // The folders point at a regular file, so nothing can be created beneath them and both saves
  // fail.
  auto source = withBothFilesToSave(home.write("blocked", "a file where the support folder should be"));

  EXPECT_EQ(source->saveAndStop(), (ShutdownReport{SaveOutcome::failed, SaveOutcome::failed}));
  // The debounced save may already have failed once on a slow machine; shutdown tries again.
  const int settingsFailures = linesStartingWith("Could not save settings: ");
  EXPECT_GE(settingsFailures, 1);
  EXPECT_EQ(linesStartingWith("Could not save footprints: "), 1);
  // A second stop still finds the settings dirty and fails to save them again, while the
  // footprints, which have not changed since, report unchanged and are not retried.
  EXPECT_EQ(source->saveAndStop(), (ShutdownReport{SaveOutcome::failed, SaveOutcome::unchanged}));
  EXPECT_EQ(linesStartingWith("Could not save settings: "), settingsFailures + 1)
      << "still dirty: every shutdown tries again";
  EXPECT_EQ(linesStartingWith("Could not save footprints: "), 1) << "tried again only after the learner changes";
}

TEST_F(DataSourceFixture, AReloadThatCannotReadTheFileKeepsTheRunningSettingsAndLeavesTheFile) {
  namespace fs = std::filesystem;
  // The file has no version field but still loads; 0.3 becomes the running value that every bad
  // reload must leave in place.
  const auto file = home.write("settings.json", R"({"policy": {"memoryReserveFraction": 0.3}})");
  auto source = LiveDataSource::create(dependencies());
  const AppSettings running = source->currentSettings();
  ASSERT_EQ(running.policy.memoryReserveFraction, 0.3);
  // Three files that cannot be read: JSON cut short, a fractional value for minimumRetryAfterMs
  // next to a valid 0.5, and a directory in place of the file. The second shows one bad field
  // rejects the whole file, because 0.5 is never applied.
  const std::vector<std::pair<std::string, std::string>> unreadable = {
      {"syntax error", R"({"policy": {"memoryReserveFraction": )"},
      {"wrong type", R"({"policy": {"memoryReserveFraction": 0.5, "minimumRetryAfterMs": 2500.5}})"},
      {"directory", ""}};
  for (const auto& [name, text] : unreadable) {
    SCOPED_TRACE(name);
    // Clears whatever the previous case left, including a directory, before writing this case's
    // file.
    fs::remove_all(file);
    if (name == "directory") fs::create_directory(file);
    else home.write("settings.json", text);
    EXPECT_FALSE(source->reloadSettings());
    EXPECT_EQ(source->currentSettings(), running);
    EXPECT_EQ(source->engine()->settings().memoryReserveFraction, 0.3);
    if (name != "directory") {
      // The directory case has no text to compare, so only files are checked for being left as
      // written.
      EXPECT_EQ(vantiro_test::readFile(file), text) << "left as the user wrote it";
    }
  }
  // Log lines can be appended from the source's threads, so the list is read under its lock.
  std::lock_guard lock(logMutex);
  // One line per bad reload. Startup logged nothing, because the first file was readable.
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("settings.json could not be read: ", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with("; the running settings stay")) << line;
  }
  EXPECT_NE(lines[2].find("not a regular file (a directory)"), std::string::npos) << lines[2];
}

TEST_F(DataSourceFixture, TheSameUnreadableFileIsReportedAtMostOnceAMinute) {
  // "[]" is valid JSON but not an object. At startup this is reported with "using the defaults",
  // while a reload reports that the running settings stay.
  home.write("settings.json", "[]");
  auto source = LiveDataSource::create(dependencies());
  EXPECT_EQ(linesStartingWith("settings.json could not be read: its top level is not a JSON object; using the "
                              "defaults"),
            1);
  // Five reloads of the same unreadable file within the report interval add only one line.
  for (int i = 0; i < 5; ++i) source->reloadSettings();
  EXPECT_EQ(linesStartingWith("settings.json could not be read: "), 2) << "a reload says what it did, once";
  // A different reason is logged at once even inside the interval, but repeating it on the next
  // reload is not.
  home.write("settings.json", "{");  // a new reason is news
  source->reloadSettings();
  source->reloadSettings();
  EXPECT_EQ(linesStartingWith("settings.json could not be read: "), 3);
  // Once the report interval has passed, the same reason is logged again.
  clock.advance(LiveDataSource::kProblemReportInterval);
  source->reloadSettings();
  EXPECT_EQ(linesStartingWith("settings.json could not be read: "), 4);
  source->saveAndStop();
}

TEST_F(DataSourceFixture, FilesUnreadableAtStartAreKeptBesideTheFirstSaveOverThem) {
  home.write("settings.json", R"({"ui": )");
  home.write("footprints.json", "not json");
  sampler->push(snapshot(clock.now()));
  auto source = LiveDataSource::create(dependencies());
  EXPECT_EQ(linesStartingWith("settings.json could not be read: it is not JSON (parse error"), 1);
  EXPECT_EQ(linesStartingWith("footprints.json could not be read: it is not JSON"), 1);
  // An unreadable settings file at startup leaves the default settings running.
  EXPECT_EQ(source->currentSettings(), AppSettings{});
  source->tick();  // the learner starts measuring the session, so footprints are written at shutdown
  AppSettings settings = source->currentSettings();
  settings.ui.launchAtLogin = true;
  source->updateSettings(settings);
  const ShutdownReport report = source->saveAndStop();
  // Either outcome but failed is accepted, because the debounce may already have saved the change,
  // leaving nothing to save at shutdown.
  EXPECT_NE(report.settings, SaveOutcome::failed) << "saved now or by the debounce just before";
  EXPECT_EQ(report.footprints, SaveOutcome::saved);

  EXPECT_TRUE(SettingsStore{home.path()}.load().ui.launchAtLogin);
  std::map<std::string, std::string> kept;
  // Collects every file whose name has ".unreadable-" and keys it by the name before that mark, so
  // the check needs no knowledge of the suffix.
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    const std::string name = entry.path().filename();
    if (const auto mark = name.find(".unreadable-"); mark != std::string::npos)
      kept[name.substr(0, mark)] = vantiro_test::readFile(entry.path());
  }
  // Both unreadable files survive byte for byte beside the newly saved ones.
  EXPECT_EQ(kept, (std::map<std::string, std::string>{{"settings.json", R"({"ui": )"}, {"footprints.json", "not json"}}));
  EXPECT_EQ(linesStartingWith("Kept the unreadable settings.json as settings.json.unreadable-"), 1);
  EXPECT_EQ(linesStartingWith("Kept the unreadable footprints.json as footprints.json.unreadable-"), 1);
}

TEST_F(DataSourceFixture, ATickEndsWhateverItThrew) {
  // A sampler whose first call throws an int, which is not a std::exception, and whose later calls
  // return a fixed snapshot.
  struct ThrowsOnce : SystemSampler {
    std::atomic<int> calls{0};
    SystemSnapshot sample() override {
      if (calls++ == 0) throw 42;  // not a std::exception
      return snapshot(dateFromSeconds(1'700'000'000));
    }
  };
  auto throwing = std::make_shared<ThrowsOnce>();
  LiveDependencies deps = dependencies();
  deps.sampler = throwing;
  auto source = LiveDataSource::create(deps);
  // The thrown value is caught inside tick, which logs it once and returns the idle interval.
  EXPECT_EQ(source->tick(), 2000) << "a failed tick goes on at the idle pace";
  EXPECT_EQ(linesStartingWith("Tick failed: "), 1);
  // Run on another thread with a two-second limit, so a lock left held by the failed tick shows up
  // as a timeout.
  auto next = std::async(std::launch::async, [&] { return source->tick(); });
  ASSERT_EQ(next.wait_for(2s), std::future_status::ready) << "a later tick must not wait for the failed one";
  EXPECT_EQ(throwing->calls, 2);
  source->saveAndStop();
}

// Each tick raises available memory by 1 MiB, so any dashboard with less memory than the current
// tick's was built before it. The user thread's republishes must never hand out such an older
// picture after a newer one.
TEST_F(DataSourceFixture, ARepublishNeverTurnsThePictureBack) {
  sampler->push(snapshot(clock.now()));
  auto source = LiveDataSource::create(dependencies());
  auto stream = source->dashboardStream();
  ASSERT_TRUE(stream->nextFor(2s));
  // Draining after this tick lets the loop below see only dashboards published from here on.
  source->tick();  // joins the loop's first tick, which may still be finishing; then the loop sleeps
  stream->nextFor(0ms);
  std::atomic<bool> stop{false};
  // Every user action republishes from the caller's thread, racing the ticks below.
  std::thread user([&] {
    while (!stop) source->clearOverride("pid:100");
  });
  std::optional<std::uint64_t> turnedBackAt;
  // Stops at the first dashboard that goes backwards, or after 300 ticks.
  for (std::uint64_t i = 1; i <= 300 && !turnedBackAt; ++i) {
    clock.advance(1);
    sampler->push(snapshot(clock.now(), 8000 + i));
    source->tick();
    if (auto d = stream->nextFor(0ms); d && d->memory.availableBytes < (8000 + i) * kMiB) turnedBackAt = i;
  }
  stop = true;
  user.join();
  EXPECT_FALSE(turnedBackAt) << "a dashboard older than tick " << *turnedBackAt << "'s was published after it";
  source->saveAndStop();
}

TEST_F(DataSourceFixture, GateEventsAreHandledOffTheGatesPath) {
  std::mutex threadsMutex;
  std::vector<std::pair<std::string, std::thread::id>> written;
  LiveDependencies deps = dependencies();
  // Records which thread wrote each log line, so the lines can be matched against the gate
  // caller's thread.
  deps.log = [&](const std::string& line) {
    std::lock_guard lock(threadsMutex);
    written.emplace_back(line, std::this_thread::get_id());
  };
  sampler->push(snapshot(clock.now()));
  auto source = LiveDataSource::create(deps);
  auto stream = source->dashboardStream();
  ASSERT_TRUE(stream->nextFor(2s));

  // The user's hold reaches the engine alone; the gate's next request turns it into a held
  // session, which changes the summary line the republish writes.
  source->engine()->forceHold("pid:100");
  GateRequest request;
  request.sessionId = "gate-a";
  request.agent = AgentKind::claudeCode;
  request.event = GateEvent::preToolUse;
  request.agentPID = 100;
  // decide runs on the test's thread and must return hold at once.
  ASSERT_EQ(source->gateDecider()->decide(request).decision, GateDecision::hold);
  const auto gateThread = std::this_thread::get_id();
  // This summary is only written by a republish that sees the held session, so its arrival shows
  // the gate event was handled.
  const std::string summary = "Memory normal: 1 agent sessions, 1 held";
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(threadsMutex);
    return std::any_of(written.begin(), written.end(), [&](const auto& w) { return w.first == summary; });
  })) << "the gate event republished the dashboard";
  {
    std::lock_guard lock(threadsMutex);
    // No line, the summary included, was written on the thread that called decide.
    for (const auto& [line, thread] : written) EXPECT_NE(thread, gateThread) << "written on the gate's path: " << line;
  }
  source->saveAndStop();
}

TEST_F(DataSourceFixture, ATimedPauseEndsOnItsOwnAndEveryControlIsLogged) {
  auto source = LiveDataSource::create(dependencies());
  // Advances the clock, ticks with a fresh snapshot and returns a copy of the engine's dashboard
  // after that tick.
  const auto tickAt = [&](double seconds) {
    clock.advance(seconds);
    sampler->push(snapshot(clock.now()));
    source->tick();
    return *source->engine()->dashboard();
  };
  tickAt(0);
  const Date start = clock.now();
  // A pause of zero seconds is refused with an ActionError.
  EXPECT_THROW(source->pauseFor(0), ui::ActionError);

  source->pauseFor(60);
  ui::Dashboard d = *source->engine()->dashboard();
  EXPECT_TRUE(d.isPaused);
  // The end time is the clock time when the pause began plus 60 seconds.
  EXPECT_EQ(d.pausedUntil, addSeconds(start, 60));
  EXPECT_TRUE(tickAt(59).isPaused);
  // At 59 s the pause holds. One more second reaches its end, and that tick lifts it and logs
  // once.
  d = tickAt(1);
  EXPECT_FALSE(d.isPaused) << "the pause ends at the first tick from its end on";
  EXPECT_FALSE(d.pausedUntil);
  EXPECT_EQ(linesStartingWith("The pause is over"), 1);

  // A pause until resumed replaces a timed one: the old end no longer applies.
  source->pauseFor(60);
  // An open-ended pause replaces the timed one. 120 s later the source is still paused and shows
  // no end time.
  source->setPaused(true);
  d = tickAt(120);
  EXPECT_TRUE(d.isPaused);
  EXPECT_FALSE(d.pausedUntil);
  source->setPaused(false);

  source->forceHold("pid:100");
  source->forceAllow("pid:100");
  source->clearOverride("pid:100");
  const std::vector<std::string> expected = {
      "Paused holding for 1 minute at the user's request",
      "Paused holding at the user's request",
      "Resumed holding at the user's request",
      "Holding pid:100 (Claude Code 100) at the user's request",
      "Letting pid:100 (Claude Code 100) run at the user's request",
      "Back to automatic for pid:100 (Claude Code 100) at the user's request",
  };
  // The timed-pause line is expected twice, because pauseFor(60) was called twice; every other
  // control is logged once.
  for (const std::string& line : expected)
    EXPECT_EQ(linesStartingWith(line), line.starts_with("Paused holding for") ? 2 : 1) << line << "\n" << ::testing::PrintToString(lines);
  source->saveAndStop();
}

TEST_F(DataSourceFixture, AnIdleLoopWalksTheProcessesOnlyWhenSomethingAsks) {
  // No agents and a cheap memory reading: the walk waits until memory falls, a reader or a gate
  // asks, or the longest gap has passed.
  struct Glancing : FakeSampler {
    std::atomic<std::uint64_t> availableMiB{8000};
    std::optional<MemoryStats> glance() override { return snapshot(dateFromSeconds(0), availableMiB).memory; }
    SystemSnapshot sample() override {
      SystemSnapshot full = FakeSampler::sample();
      full.memory = *glance();
      return full;
    }
  };
  auto glancing = std::make_shared<Glancing>();
  SystemSnapshot idle = snapshot(clock.now());
  // No processes, so no agent session gives the loop a reason to walk.
  idle.processes.clear();
  glancing->push(idle);
  LiveDependencies deps = dependencies();
  deps.sampler = glancing;
  auto source = LiveDataSource::create(deps);
  // Advances the clock, ticks once and returns how many full walks have happened so far.
  const auto tickAfter = [&](double seconds) {
    clock.advance(seconds);
    source->tick();
    return glancing->callCount();
  };
  EXPECT_EQ(tickAfter(0), 1) << "the first tick walks";
  EXPECT_EQ(tickAfter(5), 1);
  glancing->availableMiB = 7000;
  // Falling to 7000 MiB is not enough for a walk, but 6000 MiB is. At 6000 the next tick, with
  // memory steady, does not walk again.
  EXPECT_EQ(tickAfter(5), 1) << "a gigabyte of 5.4 above the reserve";
  glancing->availableMiB = 6000;
  EXPECT_EQ(tickAfter(5), 2) << "two of them: memory is heading for the reserve";
  EXPECT_EQ(tickAfter(5), 2);

  auto stream = source->dashboardStream();  // starts the loop, whose first tick walks for the reader
  EXPECT_TRUE(eventually([&] { return glancing->callCount() == 3; })) << "a new reader";
  // Stopping ends the loop; the source still answers gates and ticks by hand afterwards.
  source->saveAndStop();  // from here the test ticks by hand again

  GateRequest unknown;
  unknown.sessionId = "never-seen";
  unknown.agent = AgentKind::claudeCode;
  unknown.event = GateEvent::preToolUse;
  // A gate for a session the source has never seen asks for the next tick to walk.
  source->gateDecider()->decide(unknown);
  EXPECT_EQ(tickAfter(0.5), 4) << "a gate that met no session";
  // 30 s after the last walk is not yet the longest gap, but 60 s is. That puts the longest gap
  // over 30 s and no more than 60 s.
  EXPECT_EQ(tickAfter(30), 4);
  EXPECT_EQ(tickAfter(30), 5) << "the longest gap";
}
