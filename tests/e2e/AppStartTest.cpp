#include <gtest/gtest.h>
#include <signal.h>

#include "TestPaths.hpp"
#include "core/updates/AppVersion.hpp"
#include "support/ChildProcess.hpp"
#include "support/Eventually.hpp"
#include "support/TempDir.hpp"

using vantiro_test::TempDir;

TEST(AppStart, PrintsItsVersion) {
  TempDir home;
  vantiro_test::ChildOptions options;
  options.environment = {"HOME=" + home.path().native()};
  options.arguments = {"--version"};
  const auto version = vantiro_test::runChild(VANTIRO_APP_PATH, options);
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "vantiro-app " + lumereth::AppVersion::ofThisBuild().tag() + "\n");
  EXPECT_FALSE(std::filesystem::exists(home / "Library"));

}

TEST(AppStart, MigratesTheEarlierSupportFolderBeforeStarting) {
  TempDir home;
  home.write("Library/Application Support/Lumereth/settings.json", R"({"ui": {"checksForUpdates": false}})");
  vantiro_test::ChildOptions options;
  options.environment = {"HOME=" + home.path().native()};
  options.arguments = {"--headless"};
  const auto log = home / "app.log";
  vantiro_test::BackgroundChild app(VANTIRO_APP_PATH, options, log);
  // The migrated settings are the ones in force: automatic update checks stay off. The update
  // service starts last, so its line also means the rest of the start is logged.
  ASSERT_TRUE(vantiro_test::eventually(
      [&] {
        return vantiro_test::readFile(log).find("only when asked (automatic checks are off)") != std::string::npos;
      },
      10))
      << vantiro_test::readFile(log);
  const std::string lines = vantiro_test::readFile(log);
  EXPECT_NE(lines.find("Migration from Lumereth: copied settings.json. The old folder was not changed."),
            std::string::npos)
      << lines;
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(10), 0);
  EXPECT_TRUE(std::filesystem::exists(home / "Library/Application Support/Lumereth/settings.json"));
}
