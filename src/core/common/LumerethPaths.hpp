// Where everything lives: the home folder, the support folder and its files, and the gate socket.
// The gate, the app and the tool all ask here, so they cannot disagree; it stays free of heavy
// code because the gate links it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace lumereth {

namespace Lumereth {
/// The core library's version, also shown when no update service runs.
inline constexpr std::string_view version = "0.1.0";
inline constexpr std::string_view bundleIdentifier = "com.drevnaskilor.vantiro";
}  // namespace Lumereth

/// A process environment as name to value.
using Environment = std::map<std::string, std::string>;

/// The environment of this process, read once by each program's entry point.
Environment processEnvironment();

namespace LumerethPaths {

inline constexpr std::string_view settingsFileName = "settings.json";
inline constexpr std::string_view footprintsFileName = "footprints.json";
inline constexpr std::string_view updatesFileName = "updates.json";
/// Where earlier builds kept the cleaner's settings on their own; read once, never written.
inline constexpr std::string_view legacyCleanerSettingsFileName = "cleaner-settings.json";
inline constexpr std::string_view gateSocketFileName = "gate.sock";
/// Overrides the socket path for the gate and the app alike.
inline constexpr std::string_view gateSocketVariable = "VANTIRO_GATE_SOCKET";

/// The user's home: HOME when it is an absolute path (lexically normalised, no trailing
/// separator), else the password database's entry for the real user id. Empty when neither gives
/// an absolute path: callers refuse rather than guess a folder.
std::filesystem::path homeDirectory(const Environment& environment);

/// "Library/Application Support/Vantiro" under the home folder (the same place on every system,
/// so the gate, the tool and the app agree without configuration).
std::filesystem::path supportDirectory(const std::filesystem::path& homeDirectory);
/// The folder name used by earlier builds; only the legacy migration reads it.
std::filesystem::path legacySupportDirectory(const std::filesystem::path& homeDirectory);

}  // namespace LumerethPaths

namespace GateSocketPath {

/// VANTIRO_GATE_SOCKET when set and not empty (a relative path resolves against the current
/// directory), else "gate.sock" in the support folder. Empty when that needs a home and none is
/// known.
std::filesystem::path resolvedURL(const Environment& environment);

/// "gate.sock" in the support folder under `homeDirectory`. The environment and temporary
/// directory are accepted for symmetry with other path builders and not consulted.
std::filesystem::path defaultURL(const Environment& environment, const std::filesystem::path& homeDirectory,
                                 const std::filesystem::path& temporaryDirectory);

}  // namespace GateSocketPath

}  // namespace lumereth
