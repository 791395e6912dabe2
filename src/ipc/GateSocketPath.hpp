// Where the gate socket lives: "gate.sock" in the support folder under the home directory, or
// wherever VANTIRO_GATE_SOCKET points.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace lumereth {

/// A process environment as name to value.
using Environment = std::map<std::string, std::string>;

/// The environment of this process.
Environment processEnvironment();

/// The user's home directory: HOME when it is set and absolute, else the password database
/// entry of the current user, else "/".
std::filesystem::path homeDirectory(const Environment& environment);

namespace GateSocketPath {

/// The support folder below the home directory.
inline constexpr const char* supportFolder = "Library/Application Support/Vantiro";
inline constexpr const char* socketFileName = "gate.sock";

/// VANTIRO_GATE_SOCKET when set and not empty (a relative path resolves against the current
/// directory), else the default path under the user's home directory.
std::filesystem::path resolvedURL(const Environment& environment);

/// homeDirectory + support folder + "gate.sock". The environment and temporary directory are
/// accepted for symmetry with other path builders and not consulted.
std::filesystem::path defaultURL(const Environment& environment, const std::filesystem::path& homeDirectory,
                                 const std::filesystem::path& temporaryDirectory);

}  // namespace GateSocketPath

}  // namespace lumereth
