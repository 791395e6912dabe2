#include "core/ui/PreferencesMapping.hpp"

#include <algorithm>
#include <cmath>

namespace lumereth::ui {

namespace {

// Whole numbers for the settings window: non-finite values read as 0, halves round away from
// zero, and the result stays within ±1,000,000 so later arithmetic cannot overflow.
std::int64_t rounded(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::int64_t>(std::clamp(std::round(value), -1'000'000.0, 1'000'000.0));
}

}  // namespace

Preferences preferences(const AppSettings& settings) {
  Preferences p;
  p.reservePercent = rounded(settings.policy.memoryReserveFraction * 100);
  p.maxHoldMinutes = rounded(settings.policy.maxHoldDuration / 60);
  p.orphanAgeHours = rounded(settings.policy.orphanMinimumAge / 3600);
  p.projectRoots = settings.ui.projectRoots;
  p.launchAtLogin = settings.ui.launchAtLogin;
  p.externalPressureMode = settings.policy.externalPressureMode;
  p.checksForUpdates = settings.ui.checksForUpdates;
  return p.normalized();
}

void apply(AppSettings& settings, const Preferences& preferences) {
  const Preferences next = preferences.normalized();
  const Preferences current = ui::preferences(settings);
  if (next.reservePercent != current.reservePercent)
    settings.policy.memoryReserveFraction = static_cast<double>(next.reservePercent) / 100;
  if (next.maxHoldMinutes != current.maxHoldMinutes)
    settings.policy.maxHoldDuration = static_cast<double>(next.maxHoldMinutes) * 60;
  if (next.orphanAgeHours != current.orphanAgeHours)
    settings.policy.orphanMinimumAge = static_cast<double>(next.orphanAgeHours) * 3600;
  settings.policy.externalPressureMode = next.externalPressureMode;
  settings.ui.projectRoots = next.projectRoots;
  settings.ui.launchAtLogin = next.launchAtLogin;
  settings.ui.checksForUpdates = next.checksForUpdates;
}

}  // namespace lumereth::ui
