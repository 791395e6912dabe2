#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/updates/UpdateService.hpp"
#include "support/Eventually.hpp"
#include "support/TempDir.hpp"

using namespace lumereth;
using vantiro_test::eventually;
using vantiro_test::TempDir;

namespace {

const UpdateInfo kNewer{"2.0", std::nullopt, 0, "https://e.com/2.0", std::nullopt, std::nullopt};

/// Answers with a scripted status and body; can hold every request until released.
class ScriptedTransport : public UpdateTransport {
 public:
  UpdateResponse fetch(const UpdateRequest&, std::stop_token stop) override {
    std::unique_lock lock(mutex);
    ++calls;
    changed.notify_all();
    changed.wait(lock, stop, [this] { return !holding; });
    if (stop.stop_requested()) throw UpdateTransportError("cancelled");
    return response;
  }
  void release() {
    std::lock_guard lock(mutex);
    holding = false;
    changed.notify_all();
  }
  int callCount() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::mutex mutex;
  std::condition_variable_any changed;
  UpdateResponse response{R"({"version": "2.0", "url": "https://e.com/2.0"})", 200};
  bool holding = false;
  int calls = 0;
};

struct Harness {
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  Date now = dateFromSeconds(1'000'000);
  std::vector<std::string> lines;

  std::unique_ptr<UpdateService> make(std::optional<UpdateStateStore> store = std::nullopt, bool automatic = true,
                                      UpdateService::Sleep sleep = interruptibleSleep) {
    return std::make_unique<UpdateService>(AppVersion("1.0", std::nullopt, 0), UpdateChecker("https://e.com", transport),
                                           std::move(store), UpdateSchedule{60, 86400, 3600}, automatic,
                                           [this] { return now; }, std::move(sleep),
                                           [this](const std::string& line) { lines.push_back(line); });
  }
  void advance(double seconds) { now = addSeconds(now, seconds); }
};

}  // namespace

TEST(UpdateSchedule, NextCheckFollowsLaunchSuccessAndFailure) {
  const UpdateSchedule schedule{60, 86400, 3600};
  const Date launch = dateFromSeconds(1000);
  const Date now = dateFromSeconds(5000);
  struct Case {
    const char* name;
    std::optional<Date> lastCheck, lastFailure;
    double due;
  } cases[] = {
      {"never checked", std::nullopt, std::nullopt, 1060},
      {"after a success", dateFromSeconds(2000), std::nullopt, 88400},
      {"a stored check in the future counts as now", dateFromSeconds(9e9), std::nullopt, 5000 + 86400},
      {"failure sooner than the interval", std::nullopt, dateFromSeconds(4000), 7600},
      {"failure after an earlier success", dateFromSeconds(2000), dateFromSeconds(4000), 88400},
      {"an old failure does not go before launch", std::nullopt, dateFromSeconds(0), 3600},
  };
  for (const auto& c : cases)
    EXPECT_EQ(secondsSince1970(schedule.nextCheck(launch, c.lastCheck, c.lastFailure, now)), c.due) << c.name;
}

TEST(UpdateStateStore, RoundTripsAndSurvivesDamage) {
  TempDir dir;
  const UpdateStateStore store(dir / "support");
  EXPECT_EQ(store.load(), UpdateState{});
  const UpdateState state{dateFromSeconds(1234.5), kNewer};
  store.save(state);
  EXPECT_EQ(store.load(), state);
  EXPECT_NE(vantiro_test::readFile(store.url()).find("\"lastCheck\": 1234.5"), std::string::npos);

  dir.write("support/updates.json", "{\"lastCheck\": 12, \"latest\": {\"version\": 3}}");
  EXPECT_EQ(store.load(), (UpdateState{dateFromSeconds(12), std::nullopt}));
  for (const char* corrupt : {"{\"lastCheck\": ", "[1]", "null"}) {
    dir.write("support/updates.json", corrupt);
    EXPECT_EQ(store.load(), UpdateState{}) << corrupt;
  }
  std::filesystem::remove(store.url());
  std::filesystem::create_directory(store.url());
  EXPECT_EQ(store.load(), UpdateState{});
}

TEST(UpdateService, StepChecksWhenDueAndSchedulesTheNext) {
  Harness h;
  auto service = h.make();
  EXPECT_EQ(service->step(), 60);
  EXPECT_EQ(h.transport->callCount(), 0);

  h.advance(60);
  EXPECT_EQ(service->step(), 86400);
  EXPECT_EQ(h.transport->callCount(), 1);
  EXPECT_EQ(service->status().available, kNewer);
  EXPECT_EQ(service->status().lastChecked, h.now);
  EXPECT_EQ(h.lines.back(), "Update check: Vantiro 2.0 is available at https://e.com/2.0");

  // A failure keeps the release found before, says so, and retries in an hour.
  h.transport->response = {"", 503};
  h.advance(86400);
  EXPECT_EQ(service->step(), 3600);
  ui::UpdateStatus failed = service->status();
  EXPECT_TRUE(failed.lastCheckFailed);
  EXPECT_EQ(failed.available, kNewer);
  EXPECT_EQ(h.lines.back(), "Update check failed: the server answered with status 503");

  h.transport->response = {R"({"version": "1.0", "url": "https://e.com/1.0"})", 200};
  h.advance(3600);
  EXPECT_EQ(service->step(), 86400);
  EXPECT_FALSE(service->status().lastCheckFailed);
  EXPECT_EQ(service->status().available, std::nullopt);
  EXPECT_EQ(h.transport->callCount(), 3);
}

TEST(UpdateService, AutomaticChecksOffWaitsAnHourButCheckNowWorks) {
  Harness h;
  auto service = h.make(std::nullopt, false);
  h.advance(1e6);
  EXPECT_EQ(service->step(), UpdateService::kWaitWhileOff);
  EXPECT_EQ(h.transport->callCount(), 0);
  EXPECT_EQ(service->checkNow().available, kNewer);
  EXPECT_EQ(h.transport->callCount(), 1);
}

TEST(UpdateService, StateSurvivesARestart) {
  TempDir dir;
  Harness h;
  {
    auto service = h.make(UpdateStateStore(dir.path()));
    service->checkNow();
  }
  const Date checked = h.now;
  h.advance(600);
  auto again = h.make(UpdateStateStore(dir.path()));
  EXPECT_EQ(again->status().lastChecked, checked);
  EXPECT_EQ(again->status().available, kNewer);
  EXPECT_EQ(again->nextDue(), addSeconds(checked, 86400));
}

TEST(UpdateService, ConcurrentCheckNowsShareOneRequest) {
  Harness h;
  h.transport->holding = true;
  auto service = h.make();
  std::vector<ui::UpdateStatus> seen;
  std::mutex seenMutex;
  service->statusStream([&](const ui::UpdateStatus& status) {
    std::lock_guard lock(seenMutex);
    seen.push_back(status);
  });

  ui::UpdateStatus first, second;
  std::jthread a([&] { first = service->checkNow(); });
  ASSERT_TRUE(eventually([&] { return h.transport->callCount() == 1; }));
  EXPECT_TRUE(service->status().isChecking);
  std::jthread b([&] { second = service->checkNow(); });
  ASSERT_TRUE(eventually([&] { return service->sharedCheckCount() == 1; }));
  h.transport->release();
  a.join();
  b.join();

  EXPECT_EQ(h.transport->callCount(), 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.available, kNewer);
  std::lock_guard lock(seenMutex);
  ASSERT_EQ(seen.size(), 3u);  // on subscribing, when the check began, when it ended
  EXPECT_FALSE(seen[0].isChecking);
  EXPECT_TRUE(seen[1].isChecking);
  EXPECT_EQ(seen[2], first);
}

TEST(UpdateService, LoopChecksOnScheduleAndStopEndsEverything) {
  Harness h;
  std::atomic<int> waits = 0;
  std::vector<double> requested;
  std::mutex mutex;
  // The test clock jumps by every wait the loop asks for, so the schedule runs at once.
  auto service = h.make(std::nullopt, true, [&](double seconds, std::stop_token stop) {
    {
      std::lock_guard lock(mutex);
      requested.push_back(seconds);
      if (requested.size() <= 2) {
        h.advance(seconds);
        ++waits;
        return;
      }
    }
    ++waits;
    interruptibleSleep(3600, stop);
  });
  bool ended = false;
  service->statusStream([](const ui::UpdateStatus&) {}, [&] { ended = true; });
  service->start();
  ASSERT_TRUE(eventually([&] { return waits == 3; }));
  service->stop();
  EXPECT_TRUE(ended);
  // Launch + 60 s: the first check; a day later: the second.
  EXPECT_EQ(h.transport->callCount(), 2);
  std::lock_guard lock(mutex);
  EXPECT_EQ(requested, (std::vector<double>{60, 86400, 86400}));
}

TEST(UpdateService, SwitchingAutomaticChecksOnCutsTheWaitShort) {
  Harness h;
  std::atomic<int> waits = 0;
  auto service = h.make(std::nullopt, false, [&](double seconds, std::stop_token stop) {
    ++waits;
    interruptibleSleep(seconds, stop);
  });
  h.advance(120);
  service->start();
  ASSERT_TRUE(eventually([&] { return waits == 1; }));
  service->setAutomaticChecks(true);
  ASSERT_TRUE(eventually([&] { return h.transport->callCount() == 1; }));
  service->stop();
}

TEST(UpdateService, StopCancelsACheckInFlight) {
  Harness h;
  h.transport->holding = true;
  auto service = h.make();
  h.advance(60);
  service->start();
  ASSERT_TRUE(eventually([&] { return h.transport->callCount() == 1; }));
  service->stop();
  EXPECT_TRUE(service->status().lastCheckFailed);
}
