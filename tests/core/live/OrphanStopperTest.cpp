#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>

#include "core/common/PlatformText.hpp"
#include "core/live/OrphanStopper.hpp"
#include "core/models/ActionError.hpp"
#include "support/Fakes.hpp"

using namespace lumereth;
using vantiro_test::FakeProcessController;

namespace {

constexpr std::int32_t kPid = 4242;
const Date kStart = dateFromSeconds(1'700'000'000.25);

/// A leftover `node` running a script, so messages name the script ("server").
OrphanProcess orphan(std::optional<Date> startTime = kStart) {
  OrphanProcess o;
  o.process.pid = kPid;
  o.process.ppid = 1;
  o.process.name = "node";
  o.process.arguments = {"node", "/work/app/server.mjs"};
  o.process.startTime = startTime;
  o.process.userID = FakeProcessController().user;
  o.reason = "left behind";
  return o;
}

/// A controller whose termination signal fails although the process ends at the same moment.
class TerminateFailsAsItEnds : public FakeProcessController {
 public:
  void terminate(std::int32_t pid) override {
    FakeProcessController::terminate(pid);
    throw ProcessSignalError::noSuchProcess();
  }
};

/// A controller whose forced end fails although the process ends at the same moment.
class KillFailsAsItEnds : public FakeProcessController {
 public:
  void forceKill(std::int32_t pid) override {
    FakeProcessController::forceKill(pid);
    throw ProcessSignalError::noSuchProcess();
  }
};

/// One stop against a fake controller with an instant sleep, recording what it did.
struct StopRun {
  std::shared_ptr<FakeProcessController> controller = std::make_shared<FakeProcessController>();
  double grace = 5.0;
  double poll = 0.25;
  std::optional<OrphanProcess> listed = orphan();
  std::optional<OrphanProcess> fresh = orphan();

  std::vector<double> sleeps;
  int currentCalls = 0;
  int freshCalls = 0;
  std::optional<std::size_t> sleepsBeforeFresh;

  /// The process as the fake's table holds it.
  FakeProcessController::Process& process() { return controller->table[kPid]; }

  /// The failure's message, or nothing on success.
  std::optional<std::string> stop(std::int32_t pid = kPid) {
    const OrphanStopper stopper{controller, grace, poll, [this](double seconds) { sleeps.push_back(seconds); }};
    try {
      stopper.stop(
          pid,
          [this](std::int32_t) {
            ++currentCalls;
            return listed;
          },
          [this](std::int32_t) {
            ++freshCalls;
            sleepsBeforeFresh = sleeps.size();
            return fresh;
          });
      return std::nullopt;
    } catch (const ui::ActionError& error) {
      return error.message();
    }
  }
};

}  // namespace

TEST(OrphanStopper, RefusesWithoutConsultingAnything) {
  for (const std::int32_t pid : {1, 0, -5}) {
    StopRun run;
    run.process();
    EXPECT_EQ(run.stop(pid), "Vantiro does not stop system processes.") << pid;
    EXPECT_EQ(run.controller->isRunningCalls, 0);
    EXPECT_EQ(run.currentCalls + run.freshCalls, 0);
  }

  StopRun own;
  own.controller->own = kPid;
  own.process();
  EXPECT_EQ(own.stop(), "Vantiro does not stop itself.");
  EXPECT_EQ(own.currentCalls + own.freshCalls, 0);
  EXPECT_TRUE(own.controller->terminated.empty());

  StopRun unlisted;
  unlisted.listed.reset();
  unlisted.process();
  EXPECT_EQ(unlisted.stop(), "That process is not in the leftover list any more.");
  EXPECT_TRUE(unlisted.controller->terminated.empty());
  EXPECT_EQ(unlisted.freshCalls, 0);

  // Listed or not, another user's process (or one whose user is unknown) is never signalled,
  // whoever runs the stop.
  for (const std::optional<std::uint32_t> user : {std::optional<std::uint32_t>(0), std::optional<std::uint32_t>()}) {
    StopRun foreign;
    foreign.listed->process.userID = user;
    foreign.process();
    EXPECT_EQ(foreign.stop(), "server belongs to another user. Vantiro stops only your own processes.");
    EXPECT_TRUE(foreign.controller->terminated.empty());
    EXPECT_TRUE(foreign.controller->killed.empty());
  }
}

TEST(OrphanStopper, StopsEachWayTheProcessCanGo) {
  struct Case {
    const char* name;
    std::function<void(StopRun&)> arrange;
    std::optional<std::string> failure;
    std::size_t terminated, killed, sleeps;
    int freshCalls;
  };
  const std::string server = "server";
  const std::vector<Case> cases{
      {"already gone: no signal", [](StopRun& r) { r.process().running = false; }, std::nullopt, 0, 0, 0, 0},
      {"quits on the termination signal within the first poll", [](StopRun& r) { r.process(); }, std::nullopt, 1, 0, 1, 0},
      {"termination fails but the process went meanwhile",
       [](StopRun& r) {
         r.controller = std::make_shared<TerminateFailsAsItEnds>();
         r.process();
       },
       std::nullopt, 1, 0, 0, 0},
      {"termination not permitted while it runs",
       [](StopRun& r) {
         r.process();
         r.controller->terminateError = ProcessSignalError::notPermitted();
       },
       "Vantiro could not stop " + server + ": " + std::string(platform::kSystemName) +
           " did not allow it. The process belongs to another user.",
       1, 0, 0, 0},
      {"never quits: 20 polls of 0.25 s, then forced",
       [](StopRun& r) { r.process().exitsOnTerminate = false; }, std::nullopt, 1, 1, 20, 1},
      {"no grace period: straight to the fresh lookup and the forced end",
       [](StopRun& r) {
         r.grace = 0;
         r.process().exitsOnTerminate = false;
       },
       std::nullopt, 1, 1, 0, 1},
      {"poll interval 0 counts 0.01 s per poll",
       [](StopRun& r) {
         r.grace = 0.035;
         r.poll = 0;
         r.process().exitsOnTerminate = false;
       },
       std::nullopt, 1, 1, 4, 1},
      {"negative poll interval counts 0.01 s per poll",
       [](StopRun& r) {
         r.grace = 0.035;
         r.poll = -3;
         r.process().exitsOnTerminate = false;
       },
       std::nullopt, 1, 1, 4, 1},
      {"fresh lookup finds nothing: no forced end",
       [](StopRun& r) {
         r.process().exitsOnTerminate = false;
         r.fresh.reset();
       },
       std::nullopt, 1, 0, 20, 1},
      {"the PID now belongs to a process started later",
       [](StopRun& r) {
         r.process().exitsOnTerminate = false;
         r.fresh = orphan(addSeconds(kStart, 0.01));
       },
       std::nullopt, 1, 0, 20, 1},
      {"start time known then, unknown now: another process",
       [](StopRun& r) {
         r.process().exitsOnTerminate = false;
         r.fresh = orphan(std::nullopt);
       },
       std::nullopt, 1, 0, 20, 1},
      {"start time unknown both times: the same process",
       [](StopRun& r) {
         r.process().exitsOnTerminate = false;
         r.listed = orphan(std::nullopt);
         r.fresh = orphan(std::nullopt);
       },
       std::nullopt, 1, 1, 20, 1},
      {"forced end refused while it runs",
       [](StopRun& r) {
         r.process().exitsOnTerminate = false;
         r.controller->killError = ProcessSignalError::refused();
       },
       server + " did not quit, and Vantiro could not force it: Vantiro does not signal that process.", 1, 1, 20, 1},
      {"forced end fails with a system error while it runs",
       [](StopRun& r) {
         r.process().exitsOnTerminate = false;
         r.controller->killError = ProcessSignalError::other(1);
       },
       server + " did not quit, and Vantiro could not force it: The system reported error 1.", 1, 1, 20, 1},
      {"forced end fails but the process went meanwhile",
       [](StopRun& r) {
         r.controller = std::make_shared<KillFailsAsItEnds>();
         r.process().exitsOnTerminate = false;
       },
       std::nullopt, 1, 1, 20, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StopRun run;
    c.arrange(run);
    EXPECT_EQ(run.stop(), c.failure);
    EXPECT_EQ(run.controller->terminated.size(), c.terminated);
    EXPECT_EQ(run.controller->killed.size(), c.killed);
    EXPECT_EQ(run.sleeps.size(), c.sleeps);
    EXPECT_EQ(run.freshCalls, c.freshCalls);
    if (run.freshCalls > 0) {
      EXPECT_EQ(run.sleepsBeforeFresh, c.sleeps);
    }
    for (const double s : run.sleeps) EXPECT_EQ(s, run.poll > 0.01 ? run.poll : 0.01);
  }
}

TEST(OrphanStopper, PinsTheProcessAsListed) {
  // The fresh sample must not redefine which process the signals may reach.
  StopRun run;
  run.process().exitsOnTerminate = false;
  run.fresh = orphan();
  run.fresh->process.name = "renamed";
  EXPECT_EQ(run.stop(), std::nullopt);
  ASSERT_EQ(run.controller->pins.size(), 1u);
  EXPECT_EQ(run.controller->pins[0].first, kPid);
  EXPECT_EQ(run.controller->pins[0].second, kStart);
}

TEST(OrphanStopper, DefaultSleepReturnsForNegativeAndNaN) {
  // Such a wait must not turn into a very long one (a NaN cast to a count of nanoseconds).
  for (double seconds : {-1.0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 0.001}) {
    auto slept = std::async(std::launch::async, [seconds] { taskSleep(seconds); });
    EXPECT_EQ(slept.wait_for(std::chrono::seconds(5)), std::future_status::ready) << seconds;
  }
}
