#include <gtest/gtest.h>

#include "core/live/LumerethPaths.hpp"
#include "core/live/SettingsStore.hpp"
#include "support/TempDir.hpp"

using namespace lumereth;
using vantiro_test::TempDir;

namespace {
std::size_t entriesIn(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}
}  // namespace

TEST(SettingsStore, LoadsDefaultsWithoutFilesAndWritesNothing) {
  TempDir dir;
  const AppSettings settings = SettingsStore{dir.path()}.load();
  EXPECT_EQ(settings, AppSettings{});
  EXPECT_EQ(settings.ui.projectRoots.size(), 4u);
  EXPECT_FALSE(settings.ui.launchAtLogin);
  EXPECT_TRUE(settings.ui.checksForUpdates);
  EXPECT_EQ(entriesIn(dir.path()), 0u);
}

TEST(SettingsStore, OlderCleanerSettingsFileIsUsedOnlyWithoutSettingsFile) {
  TempDir dir;
  dir.write("cleaner-settings.json", R"({"downloadsStaleDays": 10, "traversalConcurrency": -3})");
  const SettingsStore store{dir.path()};
  AppSettings expected;
  expected.cleaner.downloadsStaleDays = 10;
  expected.cleaner.traversalConcurrency = 1;
  EXPECT_EQ(store.load(), expected);

  dir.write("settings.json", R"({"version": 0, "policy": {"maxHoldDuration": 90}})");
  AppSettings fromSettings;
  fromSettings.policy.maxHoldDuration = 90;
  EXPECT_EQ(store.load(), fromSettings);
  EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(SettingsStore, DamagedSettingsFileStillGivesCurrentVersion) {
  TempDir dir;
  dir.write("settings.json", R"({"version": 3, "ui": {"launchAtLogin": 1}})");
  dir.write("cleaner-settings.json", R"({"downloadsStaleDays": 10})");
  const AppSettings settings = SettingsStore{dir.path()}.load();
  EXPECT_EQ(settings, AppSettings{});
}

TEST(SettingsStore, SaveCreatesTheMissingSupportFolder) {
  TempDir home;
  const SettingsStore store{LumerethPaths::supportDirectory(home.path())};
  AppSettings settings;
  settings.ui.launchAtLogin = true;
  store.save(settings);
  EXPECT_EQ(store.url(), home.path() / "Library/Application Support/Vantiro/settings.json");
  EXPECT_EQ(store.load(), settings);
  EXPECT_EQ(entriesIn(store.directory), 1u);
}

TEST(SettingsStore, UnknownKeysDisappearAtTheNextSave) {
  TempDir dir;
  dir.write("settings.json", R"({"ui": {"launchAtLogin": true, "theme": "dark"}, "extra": 1})");
  const SettingsStore store{dir.path()};
  store.save(store.load());
  const json saved = parseJSON(vantiro_test::readFile(store.url()));
  EXPECT_FALSE(saved.contains("extra"));
  EXPECT_FALSE(saved["ui"].contains("theme"));
  EXPECT_EQ(saved["ui"]["launchAtLogin"], true);
}

TEST(LumerethPaths, HomeComesFromAnAbsoluteHOMEOnly) {
  {
    vantiro_test::ScopedEnv env("HOME", "/tmp/somewhere");
    EXPECT_EQ(LumerethPaths::homeDirectory(), "/tmp/somewhere");
  }
  for (const std::optional<std::string>& value : {std::optional<std::string>("relative/home"),
                                                 std::optional<std::string>(""), std::optional<std::string>()}) {
    vantiro_test::ScopedEnv env("HOME", value);
    const auto home = LumerethPaths::homeDirectory();
    EXPECT_TRUE(home.empty() || home.is_absolute()) << home;
    EXPECT_NE(home, "relative/home");
  }
  EXPECT_EQ(LumerethPaths::legacySupportDirectory("/home/u"), "/home/u/Library/Application Support/Lumereth");
}
