#include "core/cli/CLIEnvironment.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "core/common/Text.hpp"

namespace lumereth::CLIEnvironment {

namespace fs = std::filesystem;

namespace {

/// Lexically normal, without a trailing separator (except for the root itself).
fs::path standardized(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

/// Symbolic links resolved in the part of the path that exists; the rest is kept as written.
fs::path resolvingLinks(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path : standardized(resolved);
}

fs::path toolExecutable(const std::string& argumentZero, const fs::path& currentDirectory,
                        const std::optional<std::string>& pathEnvironment) {
  if (argumentZero.find('/') != std::string::npos)
    return argumentZero.starts_with("/") ? fs::path(argumentZero) : currentDirectory / argumentZero;
  if (pathEnvironment) {
    for (std::string_view entry : splitView(*pathEnvironment, ':')) {
      const fs::path folder = entry.empty() ? currentDirectory : currentDirectory / fs::path(entry);
      const fs::path candidate = folder / argumentZero;
      if (isExecutableFile(candidate)) return candidate;
    }
  }
  return currentDirectory / argumentZero;
}

}  // namespace

bool isExecutableFile(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isInsideBuildFolder(const fs::path& path) {
  std::error_code ec;
  for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (fs::exists(folder / "CMakeCache.txt", ec)) return true;
    if (folder == folder.parent_path()) break;
  }
  return false;
}

std::optional<fs::path> installedGate(const std::vector<fs::path>& installFolders) {
  for (const fs::path& folder : installFolders) {
    const fs::path gate = folder / "vantiro-gate";
    if (folder.is_absolute() && isExecutableFile(gate) && !isInsideBuildFolder(gate)) return gate;
  }
  return std::nullopt;
}

fs::path resolvedPath(const std::string& path, const fs::path& currentDirectory) {
  const fs::path absolute = path.starts_with("/") ? fs::path(path) : currentDirectory / path;
  return resolvingLinks(standardized(absolute));
}

fs::path gateExecutableURL(const std::string& argumentZero, const fs::path& currentDirectory,
                           const std::optional<std::string>& pathEnvironment) {
  const fs::path tool = resolvingLinks(standardized(toolExecutable(argumentZero, currentDirectory, pathEnvironment)));
  return resolvingLinks(standardized(tool.parent_path() / "vantiro-gate"));
}

}  // namespace lumereth::CLIEnvironment
