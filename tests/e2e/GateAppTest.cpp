#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "support/ChildProcess.hpp"
#include "support/Eventually.hpp"
#include "support/TempDir.hpp"
#include "TestPaths.hpp"

using vantiro_test::BackgroundChild;
using vantiro_test::eventually;
using vantiro_test::TempDir;

namespace {

std::filesystem::path socketIn(const TempDir& home) { return home / "Library/Application Support/Vantiro/gate.sock"; }

vantiro_test::ChildOptions inHome(const TempDir& home) {
  vantiro_test::ChildOptions options;
  options.environment = {"HOME=" + home.path().native()};
  return options;
}

unsigned permissions(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

}  // namespace

TEST(GateApp, ServesGatesRefusesASecondInstanceAndCleansUpOnSignal) {
  TempDir home;
  const auto log = home / "app.log";
  BackgroundChild app(VANTIRO_APP_PATH, inHome(home), log);
  ASSERT_TRUE(vantiro_test::waitForPath(socketIn(home), 10)) << vantiro_test::readFile(log);
  EXPECT_EQ(permissions(socketIn(home).parent_path()), 0700u);
  EXPECT_EQ(permissions(socketIn(home)), 0600u);

  auto gate = inHome(home);
  gate.arguments = {"--agent", "codex"};
  gate.environment.push_back("VANTIRO_DEBUG=1");
  gate.input = R"({"session_id":"e2e-session","tool_name":"shell"})";
  const auto answered = vantiro_test::runChild(VANTIRO_GATE_PATH, gate);
  EXPECT_EQ(answered.exitStatus, 0);
  EXPECT_EQ(answered.err, "");
  EXPECT_TRUE(
      eventually([&] { return vantiro_test::readFile(log).find("session=e2e-session") != std::string::npos; }, 5));

  const auto second = vantiro_test::runChild(VANTIRO_APP_PATH, inHome(home));
  EXPECT_NE(second.exitStatus, 0);
  EXPECT_NE(second.err.find("occupies the socket path"), std::string::npos) << second.err;
  EXPECT_TRUE(std::filesystem::exists(socketIn(home)));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(10), 0);
  EXPECT_FALSE(std::filesystem::exists(socketIn(home)));
}

TEST(GateApp, StartsOverTheSocketOfACrashedRun) {
  TempDir home;
  {
    BackgroundChild crashed(VANTIRO_APP_PATH, inHome(home), home / "first.log");
    ASSERT_TRUE(vantiro_test::waitForPath(socketIn(home), 10));
    crashed.signal(SIGKILL);
    crashed.wait(10);
  }
  ASSERT_TRUE(std::filesystem::exists(socketIn(home)));  // left behind
  BackgroundChild app(VANTIRO_APP_PATH, inHome(home), home / "second.log");
  EXPECT_TRUE(eventually(
      [&] { return vantiro_test::readFile(home / "second.log").find("listening") != std::string::npos; }, 5));
  app.signal(SIGINT);
  EXPECT_EQ(app.wait(10), 0);
  EXPECT_FALSE(std::filesystem::exists(socketIn(home)));
}

TEST(GateApp, RefusesToStartWhenAFileHoldsTheSupportFolderName) {
  TempDir home;
  home.write("Library/Application Support/Vantiro", "not a folder");
  const auto run = vantiro_test::runChild(VANTIRO_APP_PATH, inHome(home));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("Not a directory"), std::string::npos) << run.err;
  EXPECT_EQ(vantiro_test::readFile(home / "Library/Application Support/Vantiro"), "not a folder");
}
