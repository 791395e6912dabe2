// The words user-facing texts use for the operating system and the machine, kept in one place so
// a port changes them here and nowhere else.
#pragma once

#include <string_view>

namespace lumereth::platform {

#if defined(__APPLE__)
inline constexpr std::string_view kSystemName = "macOS";
inline constexpr std::string_view kMachine = "this Mac";
inline constexpr std::string_view kMachineCapitalized = "This Mac";
inline constexpr std::string_view kMachineNoun = "Mac";
inline constexpr std::string_view kInstalledAppsDetail = "Installed apps";
#else
/// Names the operating system ("... did not allow it").
inline constexpr std::string_view kSystemName = "Linux";
/// Names the machine inside a sentence ("Checking this computer…").
inline constexpr std::string_view kMachine = "this computer";
/// Names the machine at the start of a sentence ("This computer has room").
inline constexpr std::string_view kMachineCapitalized = "This computer";
/// The bare noun, after a possessive ("Your computer is ...").
inline constexpr std::string_view kMachineNoun = "computer";
/// What the disk view's applications share measures here: the launchers in /usr/share/applications
/// weigh nothing, the apps themselves live with Flatpak, Snap or as AppImages.
inline constexpr std::string_view kInstalledAppsDetail = "Flatpak and Snap apps, and AppImages in ~/Applications";
#endif

}  // namespace lumereth::platform
