// The settings window's view of the stored settings and the way back: what the user edits is a
// rounded, clamped picture of AppSettings, and writing it back must not disturb what they left alone.
#pragma once

#include "core/live/AppSettings.hpp"
#include "core/ui/Preferences.hpp"

namespace lumereth::ui {

/// What the settings window shows, already normalised.
Preferences preferences(const AppSettings& settings);
/// Writes the window's preferences back. A number the user left unchanged keeps its stored value
/// exactly, even when that is not a whole percent, minute or hour.
void apply(AppSettings& settings, const Preferences& preferences);

}  // namespace lumereth::ui
