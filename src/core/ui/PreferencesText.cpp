#include "core/ui/PreferencesText.hpp"

#include <algorithm>

#include "core/common/PlatformText.hpp"
#include "core/common/Saturating.hpp"
#include "core/ui/Format.hpp"

namespace lumereth::ui {

void addProjectRoot(Preferences& preferences, std::string_view path, std::string_view home) {
  preferences.projectRoots.push_back(Format::abbreviatedPath(path, home));
  preferences = preferences.normalized();
}

std::string reserveExplanation(const Preferences& preferences, std::optional<std::uint64_t> physicalBytes) {
  const std::int64_t reservePercent = preferences.reservePercent;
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

}  // namespace lumereth::ui
