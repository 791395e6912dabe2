// The orphan stopper against real processes and real signals: children of this test, one that
// quits on the termination signal and one that ignores it, looked up through injected lookups that
// list them as leftovers with the start time the system reports.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/live/OrphanStopper.hpp"
#include "core/models/ActionError.hpp"
#include "platform/linux/LinuxProcessController.hpp"
#include "support/WaitingChild.hpp"

using namespace lumereth;

namespace {

using Child = vantiro_test::WaitingChild;

/// The child as the leftover list would show it, started `shift` seconds from its real start.
OrphanProcess listed(const LinuxProcessController& controller, pid_t pid, double shift = 0) {
  OrphanProcess orphan;
  orphan.process.pid = pid;
  orphan.process.ppid = 1;
  orphan.process.name = "node";
  orphan.process.arguments = {"node", "/srv/app/node_modules/vite/bin/vite.js"};
  orphan.process.userID = controller.ownUserID();
  const auto start = controller.startTime(pid);
  if (start) orphan.process.startTime = addSeconds(*start, shift);
  return orphan;
}

struct Stopping {
  std::shared_ptr<LinuxProcessController> controller = std::make_shared<LinuxProcessController>();
  OrphanStopper stopper{controller, 1.0, 0.05, taskSleep};

  /// The failure's message, or nothing when the stop succeeded.
  std::optional<std::string> stop(pid_t pid, const OrphanProcess& reference, const OrphanProcess& fresh) const {
    try {
      stopper.stop(pid, [&](std::int32_t) { return std::optional(reference); },
                   [&](std::int32_t) { return std::optional(fresh); });
      return std::nullopt;
    } catch (const ui::ActionError& error) {
      return error.message();
    }
  }
};

}  // namespace

TEST(OrphanStopperOnRealProcesses, PoliteFirstThenForcedAtOnce) {
  Stopping s;
  Child polite(false), stubborn(true);
  const OrphanProcess politeOrphan = listed(*s.controller, polite.pid());
  const OrphanProcess stubbornOrphan = listed(*s.controller, stubborn.pid());
  ASSERT_TRUE(politeOrphan.process.startTime && stubbornOrphan.process.startTime);

  // Both at once, as the tool and the app stop several leftovers.
  auto first = std::async(std::launch::async, [&] { return s.stop(polite.pid(), politeOrphan, politeOrphan); });
  auto second = std::async(std::launch::async, [&] { return s.stop(stubborn.pid(), stubbornOrphan, stubbornOrphan); });
  EXPECT_EQ(first.get(), std::nullopt);
  EXPECT_EQ(second.get(), std::nullopt);
  EXPECT_EQ(polite.reap(), SIGTERM);
  EXPECT_EQ(stubborn.reap(), SIGKILL);
}

TEST(OrphanStopperOnRealProcesses, NeverSignalsAProcessThatIsNotTheListedOne) {
  Stopping s;
  {
    // The fresh sample shows another start: the PID was taken by a newer process; no forced end.
    Child stubborn(true);
    const OrphanProcess reference = listed(*s.controller, stubborn.pid());
    EXPECT_EQ(s.stop(stubborn.pid(), reference, listed(*s.controller, stubborn.pid(), 30)), std::nullopt);
    EXPECT_FALSE(stubborn.hasEnded());
    EXPECT_TRUE(s.controller->isRunning(stubborn.pid()));
  }
  {
    // The listing is older than the process now holding the PID: not even the polite signal.
    Child polite(false);
    const OrphanProcess stale = listed(*s.controller, polite.pid(), -3600);
    EXPECT_EQ(s.stop(polite.pid(), stale, stale), std::nullopt);
    EXPECT_FALSE(polite.hasEnded());
    EXPECT_TRUE(s.controller->isRunning(polite.pid()));
  }
}
