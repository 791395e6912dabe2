#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/linux/LinuxProcessController.hpp"
#include "TestPaths.hpp"
#include "support/WaitingChild.hpp"

using namespace lumereth;

namespace {

using Child = vantiro_test::WaitingChild;

ProcessSignalError::Kind kindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ProcessSignalError& error) {
    return error.reason().kind;
  }
  ADD_FAILURE() << "no ProcessSignalError";
  return ProcessSignalError::Kind::other;
}

}  // namespace

TEST(LinuxProcessController, MapsKillErrors) {
  EXPECT_EQ(signalErrorFor(EPERM), ProcessSignalError::notPermitted());
  EXPECT_EQ(signalErrorFor(ESRCH), ProcessSignalError::noSuchProcess());
  EXPECT_EQ(signalErrorFor(EINVAL), ProcessSignalError::other(EINVAL));
  EXPECT_EQ(signalErrorFor(EINVAL).description(), "The system reported error " + std::to_string(EINVAL) + ".");
}

TEST(LinuxProcessController, TellsUserServicesFromHelpersLeftInTheirSession) {
  // Recorded cgroup files: only a ".service" of its own below the user's manager is a service.
  const LinuxProcessController recorded(std::filesystem::path(VANTIRO_FIXTURES_DIR) / "proc/root");
  const struct {
    std::int32_t pid;
    bool service;
    const char* what;
  } cases[] = {
      {7000, true, "a user service (unified hierarchy)"},
      {8001, true, "a user service (legacy hierarchies, systemd's own tree)"},
      {5000, false, "a helper left in a dead login session's scope"},
      {4242, false, "a helper left in a terminal's scope under the user's manager"},
      {7001, false, "the user's manager itself"},
      {8000, false, "a system service"},
      {1, false, "init"},
      {6000, false, "no cgroup file"},
  };
  for (const auto& c : cases) EXPECT_EQ(recorded.isServiceUnit(c.pid), c.service) << c.what;
}

TEST(LinuxProcessController, RefusesSystemProcessesAndItself) {
  LinuxProcessController controller;
  EXPECT_EQ(controller.ownPID(), ::getpid());
  EXPECT_EQ(controller.ownUserID(), ::getuid());
  for (const std::int32_t pid : {0, 1, controller.ownPID()}) {
    EXPECT_EQ(kindOf([&] { controller.terminate(pid); }), ProcessSignalError::Kind::refused) << pid;
    EXPECT_EQ(kindOf([&] { controller.forceKill(pid); }), ProcessSignalError::Kind::refused) << pid;
  }
  EXPECT_FALSE(controller.isRunning(0));
  EXPECT_FALSE(controller.parentPID(0));
}

TEST(LinuxProcessController, FollowsAChildFromRunningToReaped) {
  LinuxProcessController controller;
  Child child;
  EXPECT_TRUE(controller.isRunning(child.pid()));
  EXPECT_EQ(controller.parentPID(child.pid()), ::getpid());
  EXPECT_EQ(controller.parentPID(::getpid()), ::getppid());

  controller.terminate(child.pid());
  EXPECT_EQ(child.reap(), SIGTERM);

  EXPECT_FALSE(controller.isRunning(child.pid()));
  EXPECT_FALSE(controller.parentPID(child.pid()));
  EXPECT_EQ(kindOf([&] { controller.terminate(child.pid()); }), ProcessSignalError::Kind::noSuchProcess);
  EXPECT_EQ(kindOf([&] { controller.forceKill(child.pid()); }), ProcessSignalError::Kind::noSuchProcess);
}

TEST(LinuxProcessController, ForceKillEndsAChildThatIgnoresTermination) {
  LinuxProcessController controller;
  Child child(/*ignoresTermination=*/true);
  controller.terminate(child.pid());
  EXPECT_TRUE(controller.isRunning(child.pid()));  // an ignored signal is dropped when sent
  controller.forceKill(child.pid());
  EXPECT_EQ(child.reap(), SIGKILL);
}

TEST(LinuxProcessController, AZombieIsNotRunningAndHasNoParent) {
  LinuxProcessController controller;
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  // Wait until it has exited, without reaping it.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(controller.isRunning(pid));
  EXPECT_FALSE(controller.parentPID(pid));
  ::waitpid(pid, nullptr, 0);
}

TEST(LinuxProcessController, AnotherUsersProcessIsRunningButNotOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  Child target;
  const pid_t prober = ::fork();
  if (prober == 0) {
    // As nobody, the root-owned child exists but cannot be signalled.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    LinuxProcessController controller;
    if (!controller.isRunning(target.pid())) ::_exit(11);
    try {
      controller.terminate(target.pid());
      ::_exit(12);
    } catch (const ProcessSignalError& error) {
      ::_exit(error.reason().kind == ProcessSignalError::Kind::notPermitted ? 0 : 13);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(prober, &status, 0), prober);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  LinuxProcessController controller;
  EXPECT_TRUE(controller.isRunning(target.pid()));
}

TEST(LinuxProcessController, APinnedProcessIsNeverConfusedWithALaterHolderOfItsPID) {
  LinuxProcessController controller;
  Child child;
  const auto started = controller.startTime(child.pid());
  ASSERT_TRUE(started);

  const auto pinned = controller.pin(child.pid(), started);
  EXPECT_TRUE(pinned->isRunning());
  ::kill(child.pid(), SIGKILL);
  EXPECT_EQ(child.reap(), SIGKILL);
  // Reaped: the PID is free for the next process, which the handle must never reach.
  EXPECT_FALSE(pinned->isRunning());
  EXPECT_EQ(kindOf([&] { pinned->terminate(); }), ProcessSignalError::Kind::noSuchProcess);
  EXPECT_EQ(kindOf([&] { pinned->forceKill(); }), ProcessSignalError::Kind::noSuchProcess);

  // A listing whose start time is not that of the process holding the PID names another process.
  Child other;
  const auto stale = controller.pin(other.pid(), addSeconds(*controller.startTime(other.pid()), -60));
  EXPECT_FALSE(stale->isRunning());
  EXPECT_EQ(kindOf([&] { stale->terminate(); }), ProcessSignalError::Kind::noSuchProcess);
  EXPECT_TRUE(controller.isRunning(other.pid()));

  // The right start time, or none, reaches it.
  const auto current = controller.pin(other.pid(), controller.startTime(other.pid()));
  EXPECT_TRUE(current->isRunning());
  current->terminate();
  EXPECT_EQ(other.reap(), SIGTERM);
  EXPECT_FALSE(current->isRunning());
  EXPECT_FALSE(controller.pin(other.pid(), std::nullopt)->isRunning());
}
