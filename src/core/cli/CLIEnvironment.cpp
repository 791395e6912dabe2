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

GateFileChecks gateFileChecks() {
  return {[](const fs::path& path) { return isExecutableFile(path); },
          [](const fs::path& path) { return isInsideBuildFolder(path); }};
}

fs::path resolvedPath(const std::string& path, const fs::path& currentDirectory) {
  const fs::path absolute = path.starts_with("/") ? fs::path(path) : currentDirectory / path;
  return resolvingLinks(standardized(absolute));
}

fs::path toolExecutableURL(const std::string& argumentZero, const fs::path& currentDirectory,
                           const std::optional<std::string>& pathEnvironment) {
  return resolvingLinks(standardized(toolExecutable(argumentZero, currentDirectory, pathEnvironment)));
}

fs::path toolGate(const fs::path& tool, const std::vector<fs::path>& installFolders) {
  const fs::path beside = tool.parent_path() / GateHelperLocator::helperName;
  const GateSearch search{.executable = tool, .helpersFolder = false, .installFolders = installFolders};
  const fs::path gate = GateHelperLocator::locate(search, gateFileChecks()).url().value_or(beside);
  // The helper beside the tool is named by its real path, as the tool itself is; an installed one
  // as its install folder spells it.
  return gate == beside ? resolvingLinks(standardized(beside)) : gate;
}

}  // namespace lumereth::CLIEnvironment
