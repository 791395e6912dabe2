#include "core/live/AppSettings.hpp"

#include <algorithm>
#include <cmath>

namespace lumereth {

using namespace jsonread;

namespace {

// Whole numbers for the settings window: non-finite values read as 0, halves round away from
// zero, and the result stays within ±1,000,000 so later arithmetic cannot overflow.
std::int64_t rounded(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::int64_t>(std::clamp(std::round(value), -1'000'000.0, 1'000'000.0));
}

}  // namespace

ui::Preferences AppSettings::preferences() const {
  ui::Preferences p;
  p.reservePercent = rounded(policy.memoryReserveFraction * 100);
  p.maxHoldMinutes = rounded(policy.maxHoldDuration / 60);
  p.orphanAgeHours = rounded(policy.orphanMinimumAge / 3600);
  p.projectRoots = ui.projectRoots;
  p.launchAtLogin = ui.launchAtLogin;
  p.externalPressureMode = policy.externalPressureMode;
  p.checksForUpdates = ui.checksForUpdates;
  return p.normalized();
}

void AppSettings::apply(const ui::Preferences& preferences) {
  const ui::Preferences next = preferences.normalized();
  const ui::Preferences current = this->preferences();
  if (next.reservePercent != current.reservePercent)
    policy.memoryReserveFraction = static_cast<double>(next.reservePercent) / 100;
  if (next.maxHoldMinutes != current.maxHoldMinutes)
    policy.maxHoldDuration = static_cast<double>(next.maxHoldMinutes) * 60;
  if (next.orphanAgeHours != current.orphanAgeHours)
    policy.orphanMinimumAge = static_cast<double>(next.orphanAgeHours) * 3600;
  policy.externalPressureMode = next.externalPressureMode;
  ui.projectRoots = next.projectRoots;
  ui.launchAtLogin = next.launchAtLogin;
  ui.checksForUpdates = next.checksForUpdates;
}

std::vector<std::filesystem::path> AppSettings::projectRootURLs(const std::filesystem::path& homeDirectory) const {
  std::vector<std::filesystem::path> urls;
  urls.reserve(ui.projectRoots.size());
  for (const std::string& root : ui.projectRoots) {
    if (root == "~")
      urls.push_back(homeDirectory);
    else if (root.starts_with("~/"))
      urls.push_back(homeDirectory / root.substr(2));
    else
      urls.emplace_back(root);
  }
  return urls;
}

void to_json(json& j, const AppSettings::UI& u) {
  j = json{{"projectRoots", u.projectRoots},
           {"launchAtLogin", u.launchAtLogin},
           {"checksForUpdates", u.checksForUpdates}};
}

void from_json(const json& j, AppSettings::UI& u) {
  requireObject(j, "ui");
  AppSettings::UI out;
  out.projectRoots = asStringList(require(j, "projectRoots"), "projectRoots");
  out.launchAtLogin = requireBool(j, "launchAtLogin");
  out.checksForUpdates = requireBool(j, "checksForUpdates");
  u = std::move(out);
}

void to_json(json& j, const AppSettings& s) {
  j = json{{"version", AppSettings::currentVersion},
           {"policy", s.policy},
           {"cleaner", s.cleaner},
           {"ui", s.ui}};
}

void from_json(const json& j, AppSettings& s) {
  requireObject(j, "AppSettings");
  AppSettings out;
  out.version = requireInt64(j, "version");
  out.policy = requireValue<PolicySettings>(j, "policy");
  out.cleaner = requireValue<CleanerSettings>(j, "cleaner");
  out.ui = requireValue<AppSettings::UI>(j, "ui");
  s = std::move(out);
}

}  // namespace lumereth
