// How the tool turns the paths it is given into absolute ones and finds the gate helper installed
// beside itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumereth::CLIEnvironment {

/// Absolute, without "." and ".." components, symbolic links resolved as far as the path exists.
std::filesystem::path resolvedPath(const std::string& path, const std::filesystem::path& currentDirectory);

/// A regular file (links followed) that this process may execute.
bool isExecutableFile(const std::filesystem::path& path);

/// Whether `path` lies in a CMake build folder: its folder or one above holds CMakeCache.txt.
bool isInsideBuildFolder(const std::filesystem::path& path);

/// "vantiro-gate" as `make install` placed it: the first executable one in `installFolders` that
/// is not inside a build folder.
std::optional<std::filesystem::path> installedGate(const std::vector<std::filesystem::path>& installFolders);

/// "vantiro-gate" in the folder of the tool's own executable, found from the first program
/// argument the way a shell finds a command; links are followed to where the tool really lives.
std::filesystem::path gateExecutableURL(const std::string& argumentZero, const std::filesystem::path& currentDirectory,
                                        const std::optional<std::string>& pathEnvironment);

}  // namespace lumereth::CLIEnvironment
