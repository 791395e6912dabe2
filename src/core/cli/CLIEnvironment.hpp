// How the tool turns the paths it is given into absolute ones and finds itself and its gate helper.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/hooks/GateHelperLocator.hpp"

namespace lumereth::CLIEnvironment {

/// Absolute, without "." and ".." components, symbolic links resolved as far as the path exists.
std::filesystem::path resolvedPath(const std::string& path, const std::filesystem::path& currentDirectory);

/// A regular file (links followed) that this process may execute.
bool isExecutableFile(const std::filesystem::path& path);

/// Whether `path` lies in a CMake build folder: its folder or one above holds CMakeCache.txt.
bool isInsideBuildFolder(const std::filesystem::path& path);

/// The gate helper's checks answered by this machine's file system.
GateFileChecks gateFileChecks();

/// The tool's own executable, found from the first program argument the way a shell finds a
/// command; links are followed to where the tool really lives.
std::filesystem::path toolExecutableURL(const std::string& argumentZero, const std::filesystem::path& currentDirectory,
                                        const std::optional<std::string>& pathEnvironment);

/// The helper `GateHelperLocator` finds for the tool at `tool`, preferring one in `installFolders`
/// over a build folder's; when none can run, the one beside the tool, which install then names
/// as unusable.
std::filesystem::path toolGate(const std::filesystem::path& tool, const std::vector<std::filesystem::path>& installFolders);

}  // namespace lumereth::CLIEnvironment
