#include <gtest/gtest.h>

#include <cmath>

#include "core/live/AppSettings.hpp"

using namespace lumereth;

TEST(AppSettings, ApplyKeepsNumbersTheUserDidNotChange) {
  AppSettings settings;
  settings.policy.memoryReserveFraction = 0.125;
  settings.policy.maxHoldDuration = 1000;  // 16.7 minutes
  settings.apply(settings.preferences());
  EXPECT_EQ(settings.policy.memoryReserveFraction, 0.125);
  EXPECT_EQ(settings.policy.maxHoldDuration, 1000);

  auto prefs = settings.preferences();
  EXPECT_EQ(prefs.reservePercent, 13);  // 12.5 rounds away from zero
  EXPECT_EQ(prefs.maxHoldMinutes, 17);
  prefs.reservePercent = 20;
  prefs.maxHoldMinutes = 45;
  prefs.orphanAgeHours = 0;
  prefs.externalPressureMode = ExternalPressureMode::alwaysHold;
  prefs.projectRoots = {" ~/Work/ ", "~/Work", ""};
  settings.apply(prefs);
  EXPECT_EQ(settings.policy.memoryReserveFraction, 0.2);
  EXPECT_EQ(settings.policy.maxHoldDuration, 1200);
  EXPECT_EQ(settings.policy.orphanMinimumAge, 3600);
  EXPECT_EQ(settings.policy.externalPressureMode, ExternalPressureMode::alwaysHold);
  EXPECT_EQ(settings.ui.projectRoots, std::vector<std::string>{"~/Work"});
}

TEST(AppSettings, PreferencesOfOddStoredValuesAreClamped) {
  AppSettings settings;
  settings.policy.memoryReserveFraction = NAN;
  settings.policy.maxHoldDuration = INFINITY;
  settings.policy.orphanMinimumAge = 1e300;
  const auto prefs = settings.preferences();
  EXPECT_EQ(prefs.reservePercent, 5);
  EXPECT_EQ(prefs.maxHoldMinutes, 1);
  EXPECT_EQ(prefs.orphanAgeHours, 168);
}

TEST(AppSettings, ProjectRootURLsResolveTheHomeFolder) {
  AppSettings settings;
  settings.ui.projectRoots = {"~", "~/Code", "/Volumes/Work", "relative", "~other"};
  const std::vector<std::filesystem::path> expected = {"/Users/u", "/Users/u/Code", "/Volumes/Work", "relative",
                                                       "~other"};
  EXPECT_EQ(settings.projectRootURLs("/Users/u"), expected);
  settings.ui.projectRoots.clear();
  EXPECT_TRUE(settings.projectRootURLs("/Users/u").empty());
}

TEST(AppSettings, StrictDecoderNeedsEveryKey) {
  const json full = AppSettings{};
  EXPECT_EQ(full.get<AppSettings>(), AppSettings{});
  for (const char* key : {"version", "policy", "cleaner", "ui"}) {
    json partial = full;
    partial.erase(key);
    EXPECT_THROW(partial.get<AppSettings>(), JSONDecodeError) << key;
  }
  json noRoots = full;
  noRoots["ui"].erase("projectRoots");
  EXPECT_THROW(noRoots.get<AppSettings>(), JSONDecodeError);
}
