// Samples this machine's real /proc.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/linux/ProcfsSampler.hpp"
#include "support/TempDir.hpp"

using namespace lumereth;
namespace fs = std::filesystem;

namespace {

const ProcessSample* find(const SystemSnapshot& snapshot, std::int32_t pid) {
  const auto it = std::find_if(snapshot.processes.begin(), snapshot.processes.end(),
                               [&](const ProcessSample& p) { return p.pid == pid; });
  return it == snapshot.processes.end() ? nullptr : &*it;
}

}  // namespace

TEST(ProcfsSamplerOnThisMachine, FindsItselfWithSaneFields) {
  ProcfsSampler sampler;
  const Date before = systemNow();
  const SystemSnapshot snapshot = sampler.sample();

  const MemoryStats& m = snapshot.memory;
  EXPECT_GT(m.physicalBytes, 0u);
  EXPECT_LE(m.availableBytes, m.physicalBytes);
  EXPECT_EQ(m.usedBytes + m.availableBytes, m.physicalBytes);
  EXPECT_LE(m.swapUsedBytes, m.swapTotalBytes);
  EXPECT_EQ(snapshot.cpu.coreCount, ::sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_GE(snapshot.cpu.totalUsagePercent, 0);

  const ProcessSample* self = find(snapshot, ::getpid());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->ppid, ::getppid());
  EXPECT_EQ(self->name, "platform_tests");
  EXPECT_EQ(self->executablePath, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(self->workingDirectory, fs::current_path().string());
  ASSERT_FALSE(self->arguments.empty());
  EXPECT_EQ(self->arguments[0], program_invocation_name);
  EXPECT_GT(self->residentBytes, 0u);
  ASSERT_TRUE(self->footprintBytes);
  EXPECT_GT(*self->footprintBytes, 0u);
  ASSERT_TRUE(self->startTime);
  EXPECT_LE(*self->startTime, addSeconds(before, 1));  // start ticks are rounded to 1/100 s
  EXPECT_GT(*self->startTime, addSeconds(before, -3600));
  EXPECT_GE(self->cpuPercent, 0);
  EXPECT_EQ(self->userID, ::getuid());
}

TEST(ProcfsSamplerOnThisMachine, ReadsTheKernelsOwnFormatForAnAwkwardName) {
  vantiro_test::TempDir dir;
  // The kernel keeps the first 15 bytes of the file name, parentheses and spaces included.
  const fs::path link = dir / "my (sleepy) proc";
  fs::create_symlink("/bin/sleep", link);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(link.c_str(), link.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the exec has happened: the child's exe no longer points at this test program.
  const fs::path exe = "/proc/" + std::to_string(child) + "/exe";
  std::error_code ec;
  for (int i = 0; i < 500 && fs::read_symlink(exe, ec) == fs::read_symlink("/proc/self/exe"); ++i) ::usleep(10'000);

  ProcfsSampler sampler;
  const SystemSnapshot snapshot = sampler.sample();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  const ProcessSample* sleeper = find(snapshot, child);
  ASSERT_NE(sleeper, nullptr);
  EXPECT_EQ(sleeper->name, "my (sleepy) pro");
  EXPECT_EQ(sleeper->ppid, ::getpid());
  EXPECT_EQ(sleeper->arguments, (std::vector<std::string>{link.string(), "30"}));
  EXPECT_EQ(sleeper->executablePath, fs::canonical("/bin/sleep").string());
}

namespace {

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

pid_t startSleeper() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

}  // namespace

// Stat files stay open between samples; a process that has gone must still leave the table at the
// next sample, and the files kept must stay within a quarter of the descriptor limit.
TEST(ProcfsSamplerOnThisMachine, KeptStatFilesFollowTheirProcessAndTheDescriptorLimit) {
  ProcfsSampler sampler;
  const pid_t child = startSleeper();
  ASSERT_GT(child, 0);
  ASSERT_NE(find(sampler.sample(), child), nullptr);
  ASSERT_NE(find(sampler.sample(), child), nullptr);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(find(sampler.sample(), child), nullptr);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = openDescriptors() + 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  ProcfsSampler limited;
  const std::size_t before = openDescriptors();
  const SystemSnapshot snapshot = limited.sample();
  const std::size_t kept = openDescriptors() - before;
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_NE(find(snapshot, ::getpid()), nullptr);
  EXPECT_LE(kept, low.rlim_cur / 4);
}
