#include <gtest/gtest.h>

#include <memory>

#include "platform/linux/LinuxCommandRunner.hpp"
#include "platform/linux/LinuxGitProbe.hpp"
#include "support/GitSandbox.hpp"
#include "support/TempDir.hpp"
#include "support/Thrown.hpp"

using namespace lumereth;
using vantiro_test::GitSandbox;
using vantiro_test::ScopedEnv;
using vantiro_test::TempDir;

namespace {

// Real repositories in a temporary home, with a local bare repository as the remote.
class LinuxGitProbeTest : public ::testing::Test, protected GitSandbox {
 protected:
  LinuxGitProbe probe{runner};

  GitStatus status(const std::string& repo) { return probe.status(dir / repo); }
};

}  // namespace

TEST_F(LinuxGitProbeTest, ReportsWhatRemovingARepositoryWouldLose) {
  sh("git init -q --bare remote.git && git init -q -b main work && cd work && "
     "git remote add origin ../remote.git && echo a > a && git add a && git commit -qm one && "
     "git push -q -u origin main");
  EXPECT_EQ(status("work"), (GitStatus{true, true, 0, 0, 0, "main"}));
  EXPECT_TRUE(status("work").isFullyPushed());

  sh("cd work && echo b > b && echo changed > a && mkdir new && touch new/x new/y");
  EXPECT_EQ(status("work").dirtyFileCount, 3);  // a changed file, an untracked file, an untracked folder
  sh("cd work && git stash -q -u");
  EXPECT_EQ(status("work"), (GitStatus{true, true, 0, 0, 1, "main"}));
  sh("cd work && git stash drop -q && echo c > c && git add c && git commit -qm two && "
     "echo d > d && git add d && git commit -qm three");
  EXPECT_EQ(status("work"), (GitStatus{true, true, 0, 2, 0, "main"}));

  // A branch never pushed has no upstream; its commits exist nowhere else.
  sh("cd work && git checkout -q -b local && echo e > e && git add e && git commit -qm four");
  EXPECT_EQ(status("work"), (GitStatus{true, true, 0, 3, 0, "local"}));
  sh("cd work && git checkout -q --detach origin/main");
  EXPECT_EQ(status("work"), (GitStatus{true, true, 0, 0, 0, std::nullopt}));
  EXPECT_TRUE(status("work").isFullyPushed());

  sh("git init -q -b main alone && cd alone && echo a > a && git add a && git commit -qm one");
  EXPECT_EQ(status("alone"), (GitStatus{true, false, 0, 0, 0, "main"}));
  sh("git init -q -b main empty");
  EXPECT_EQ(status("empty"), (GitStatus{true, false, 0, 0, 0, "main"}));
}

TEST_F(LinuxGitProbeTest, NeverWritesTheIndexOrRunsTheRepositorysMonitor) {
  sh("git init -q -b main work && cd work && echo a > a && git add a && git commit -qm one && "
     "touch -d '2001-01-01' a && git config core.fsmonitor 'touch ../monitor-ran; false'");
  const auto indexBefore = vantiro_test::readFile(dir / "work/.git/index");
  status("work");
  EXPECT_EQ(vantiro_test::readFile(dir / "work/.git/index"), indexBefore);
  EXPECT_FALSE(std::filesystem::exists(dir / "monitor-ran"));
  EXPECT_FALSE(std::filesystem::exists(dir / "work/.git/index.lock"));
}

TEST_F(LinuxGitProbeTest, ThrowsWhenGitCannotBeConsulted) {
  std::filesystem::create_directory(dir / "plain");
  auto error = vantiro_test::thrown<GitProbeError>([&] { status("plain"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), GitProbeError::Kind::failed);
  EXPECT_NE(error->description().find("not a git repository"), std::string::npos) << error->description();

  ScopedEnv noGit("PATH", (dir / "nothing-here").string());
  error = vantiro_test::thrown<GitProbeError>([&] { status("plain"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), GitProbeError::Kind::unavailable);
}
