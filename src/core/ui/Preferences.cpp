#include "core/ui/Preferences.hpp"

#include <algorithm>

#include "core/common/PlatformText.hpp"
#include "core/live/AppSettings.hpp"
#include "core/common/Saturating.hpp"
#include "core/common/Text.hpp"
#include "core/ui/Format.hpp"

namespace lumereth::ui {

using namespace jsonread;

std::vector<std::string> Preferences::defaultProjectRoots() { return AppSettings::UI::defaultProjectRoots(); }

Preferences Preferences::normalized() const {
  Preferences out = *this;
  out.reservePercent = std::clamp<std::int64_t>(reservePercent, 5, 40);
  out.maxHoldMinutes = std::clamp<std::int64_t>(maxHoldMinutes, 1, 20);
  out.orphanAgeHours = std::clamp<std::int64_t>(orphanAgeHours, 1, 168);
  out.projectRoots.clear();
  for (const std::string& root : projectRoots) {
    std::string_view cleaned = trimWhitespace(root);
    while (cleaned.size() >= 2 && cleaned.back() == '/') cleaned.remove_suffix(1);
    if (cleaned.empty()) continue;
    if (std::find(out.projectRoots.begin(), out.projectRoots.end(), cleaned) != out.projectRoots.end()) continue;
    out.projectRoots.emplace_back(cleaned);
  }
  return out;
}

void Preferences::addProjectRoot(std::string_view path, std::string_view home) {
  projectRoots.push_back(Format::abbreviatedPath(path, home));
  *this = normalized();
}

std::string Preferences::reserveExplanation(std::optional<std::uint64_t> physicalBytes) const {
  std::string text = "Vantiro starts to hold agents when less than " + std::to_string(reservePercent) + "% of memory";
  if (physicalBytes && *physicalBytes != 0) {
    const auto percent = static_cast<std::uint64_t>(std::max<std::int64_t>(reservePercent, 0));
    text += " (" + Format::memory(saturatingMul(*physicalBytes / 100, percent)) + ")";
  }
  return text + " is available.";
}

std::string externalPressureTitle(ExternalPressureMode mode) {
  switch (mode) {
    case ExternalPressureMode::holdHeavyWork: return "Hold only heavy work (recommended)";
    case ExternalPressureMode::neverHold: return "Never hold agents";
    case ExternalPressureMode::alwaysHold: return "Always hold agents";
  }
  return {};
}

std::string externalPressureHelp(ExternalPressureMode mode) {
  switch (mode) {
    case ExternalPressureMode::holdHeavyWork:
      return "Light agents keep running. Builds, simulators, Docker and dev servers wait.";
    case ExternalPressureMode::neverHold:
      return "All agents keep running. Heavy work can make the " + std::string(platform::kMachineNoun) +
             " slower.";
    case ExternalPressureMode::alwaysHold:
      return "Agents wait for room, as they do when agents fill the memory.";
  }
  return {};
}

std::string externalPressureExplanation() {
  return "This applies when apps that are not agents use most of the memory. A light agent that waits "
         "frees no memory. Heavy work can add several GB.";
}

void to_json(json& j, const Preferences& p) {
  j = json{{"reservePercent", p.reservePercent},
           {"maxHoldMinutes", p.maxHoldMinutes},
           {"orphanAgeHours", p.orphanAgeHours},
           {"projectRoots", p.projectRoots},
           {"launchAtLogin", p.launchAtLogin},
           {"externalPressureMode", p.externalPressureMode},
           {"checksForUpdates", p.checksForUpdates}};
}

void from_json(const json& j, Preferences& p) {
  requireObject(j, "Preferences");
  Preferences out;
  out.reservePercent = requireInt64(j, "reservePercent");
  out.maxHoldMinutes = requireInt64(j, "maxHoldMinutes");
  out.orphanAgeHours = requireInt64(j, "orphanAgeHours");
  out.projectRoots = asStringList(require(j, "projectRoots"), "projectRoots");
  out.launchAtLogin = requireBool(j, "launchAtLogin");
  out.externalPressureMode = requireValue<ExternalPressureMode>(j, "externalPressureMode");
  out.checksForUpdates = optionalBool(j, "checksForUpdates").value_or(true);
  p = std::move(out);
}

}  // namespace lumereth::ui
