// The handful of settings the user edits in the settings window, with their limits and the texts
// that explain them. The data source maps them onto the stored settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/JSONSupport.hpp"
#include "core/policy/PolicySettings.hpp"

namespace lumereth::ui {

struct Preferences {
  std::int64_t reservePercent = 15;  ///< share of memory kept free, 5 to 40
  std::int64_t maxHoldMinutes = 20;  ///< longest automatic hold, 1 to 20
  std::int64_t orphanAgeHours = 6;   ///< age after which a leftover counts as an orphan, 1 to 168
  std::vector<std::string> projectRoots = defaultProjectRoots();
  bool launchAtLogin = false;
  ExternalPressureMode externalPressureMode = ExternalPressureMode::holdHeavyWork;
  bool checksForUpdates = true;

  bool operator==(const Preferences&) const = default;

  static std::vector<std::string> defaultProjectRoots();

  /// The numbers clamped to their ranges; each root trimmed, without trailing "/" (a lone "/"
  /// stays), empty roots and later duplicates dropped, order kept.
  Preferences normalized() const;
  /// Appends `path` shown with "~" for `home`, then normalises.
  void addProjectRoot(std::string_view path, std::string_view home);
  /// The sentence under the reserve slider; names the size when the memory size is known.
  std::string reserveExplanation(std::optional<std::uint64_t> physicalBytes) const;
};

/// The modes in the order the settings window offers them.
inline constexpr std::array externalPressureModes{
    ExternalPressureMode::holdHeavyWork, ExternalPressureMode::neverHold, ExternalPressureMode::alwaysHold};

std::string externalPressureTitle(ExternalPressureMode mode);
std::string externalPressureHelp(ExternalPressureMode mode);
/// Explains the whole external-pressure section.
std::string externalPressureExplanation();

void to_json(json& j, const Preferences& preferences);
/// Strict, except that a missing "checksForUpdates" reads as true.
void from_json(const json& j, Preferences& preferences);

}  // namespace lumereth::ui
