// The texts of the settings window's preferences, and the one edit it makes on them itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/live/Preferences.hpp"

namespace lumereth::ui {

/// Appends `path` shown with "~" for `home`, then normalises.
void addProjectRoot(Preferences& preferences, std::string_view path, std::string_view home);
/// The sentence under the reserve slider; names the size when the memory size is known.
std::string reserveExplanation(const Preferences& preferences, std::optional<std::uint64_t> physicalBytes);

/// The modes in the order the settings window offers them.
inline constexpr std::array externalPressureModes{
    ExternalPressureMode::holdHeavyWork, ExternalPressureMode::neverHold, ExternalPressureMode::alwaysHold};

std::string externalPressureTitle(ExternalPressureMode mode);
std::string externalPressureHelp(ExternalPressureMode mode);
/// Explains the whole external-pressure section.
std::string externalPressureExplanation();

}  // namespace lumereth::ui
