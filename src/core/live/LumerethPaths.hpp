// Where the app keeps its state: one support folder in the user's home and the names of the files
// in it, plus the two constants that identify this build.
#pragma once

#include <filesystem>
#include <string_view>

namespace lumereth {

namespace Lumereth {
/// The core library's version, also shown when no update service runs.
inline constexpr std::string_view version = "0.1.0";
inline constexpr std::string_view bundleIdentifier = "com.drevnaskilor.vantiro";
}  // namespace Lumereth

namespace LumerethPaths {

inline constexpr std::string_view settingsFileName = "settings.json";
inline constexpr std::string_view footprintsFileName = "footprints.json";
inline constexpr std::string_view updatesFileName = "updates.json";
/// Where earlier builds kept the cleaner's settings on their own; read once, never written.
inline constexpr std::string_view legacyCleanerSettingsFileName = "cleaner-settings.json";

/// "Library/Application Support/Vantiro" under the home folder (the same place on every system,
/// so the gate, the tool and the app agree without configuration).
std::filesystem::path supportDirectory(const std::filesystem::path& homeDirectory);
/// The folder name used by earlier builds; only the legacy migration reads it.
std::filesystem::path legacySupportDirectory(const std::filesystem::path& homeDirectory);

/// The user's home: HOME when it is set and absolute, else the password database's entry for
/// the real user id. Empty when neither gives one.
std::filesystem::path homeDirectory();

}  // namespace LumerethPaths

}  // namespace lumereth
