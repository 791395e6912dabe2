#include <gtest/gtest.h>

#include <cmath>

#include "core/live/Preferences.hpp"

using namespace lumereth;
using namespace lumereth::ui;

TEST(PreferencesMapping, ApplyKeepsNumbersTheUserDidNotChange) {
  AppSettings settings;
  settings.policy.memoryReserveFraction = 0.125;
  settings.policy.maxHoldDuration = 1000;  // 16.7 minutes
  apply(settings, preferences(settings));
  EXPECT_EQ(settings.policy.memoryReserveFraction, 0.125);
  EXPECT_EQ(settings.policy.maxHoldDuration, 1000);

  auto prefs = preferences(settings);
  EXPECT_EQ(prefs.reservePercent, 13);  // 12.5 rounds away from zero
  EXPECT_EQ(prefs.maxHoldMinutes, 17);
  prefs.reservePercent = 20;
  prefs.maxHoldMinutes = 45;
  prefs.orphanAgeHours = 0;
  prefs.externalPressureMode = ExternalPressureMode::alwaysHold;
  prefs.projectRoots = {" ~/Work/ ", "~/Work", ""};
  apply(settings, prefs);
  EXPECT_EQ(settings.policy.memoryReserveFraction, 0.2);
  EXPECT_EQ(settings.policy.maxHoldDuration, 1200);
  EXPECT_EQ(settings.policy.orphanMinimumAge, 3600);
  EXPECT_EQ(settings.policy.externalPressureMode, ExternalPressureMode::alwaysHold);
  EXPECT_EQ(settings.ui.projectRoots, std::vector<std::string>{"~/Work"});
}

TEST(PreferencesMapping, PreferencesOfOddStoredValuesAreClamped) {
  AppSettings settings;
  settings.policy.memoryReserveFraction = NAN;
  settings.policy.maxHoldDuration = INFINITY;
  settings.policy.orphanMinimumAge = 1e300;
  const auto prefs = preferences(settings);
  EXPECT_EQ(prefs.reservePercent, 5);
  EXPECT_EQ(prefs.maxHoldMinutes, 1);
  EXPECT_EQ(prefs.orphanAgeHours, 168);
}
