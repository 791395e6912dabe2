#include "core/cleaner/CleanupExecutor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/common/FileDescriptor.hpp"
#include "core/common/Text.hpp"

namespace lumereth {

namespace {

constexpr double homebrewTimeout = 300;
constexpr double simulatorDevicesTimeout = 120;
constexpr double simulatorRuntimeTimeout = 300;

struct Entry {
  std::string name;
  bool isSymlink = false;
  std::optional<Date> modified;
};

/// The folder's immediate entries, hidden ones included, with what the old-item test needs.
/// Entries whose facts cannot be read are left out. Throws with a readable text when the folder
/// cannot be listed.
std::vector<Entry> listFolder(const std::filesystem::path& folder) {
  FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!descriptor) throw std::runtime_error(folder.string() + ": " + std::strerror(errno));
  const int fd = descriptor.get();
  std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(fd), ::closedir);
  if (!directory) throw std::runtime_error(folder.string() + ": " + std::strerror(errno));
  descriptor.release();  // the stream owns it now

  std::vector<Entry> entries;
  while (const dirent* item = ::readdir(directory.get())) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat facts {};
    if (::fstatat(fd, item->d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({std::string(name), S_ISLNK(facts.st_mode),
                       dateFromSeconds(static_cast<double>(facts.st_mtim.tv_sec) + facts.st_mtim.tv_nsec / 1e9)});
  }
  return entries;
}

}  // namespace

void to_json(json& j, const CleanupExecutionResult& result) {
  j = json{{"path", result.path}, {"succeeded", result.succeeded}, {"message", result.message}};
}

CleanupExecutionError::CleanupExecutionError(Kind kind, std::string path)
    : std::runtime_error("Unsupported cleanup action: " + path), kind_(kind), path_(std::move(path)) {}

std::vector<CleanupExecutionResult> CleanupExecutor::clean(const std::vector<std::string>& paths) const {
  std::vector<CleanupExecutionResult> results;
  results.reserve(paths.size());
  for (const auto& path : paths) results.push_back(cleanOne(path));
  return results;
}

CleanupExecutionResult CleanupExecutor::cleanOne(const std::string& path) const {
  if (const auto group = CleanupActionPath::downloadsGroup(path)) return cleanDownloads(path, *group);
  try {
    if (path.starts_with(CleanupActionPath::commandPrefix)) {
      const CommandResult result = commandRunner_->run(invocation(path));
      if (result.succeeded()) return {path, true, "Cleanup command finished."};
      return {path, false, commandFailure(result)};
    }
    trasher_->moveToTrash(path);
    return {path, true, "Moved to the Trash."};
  } catch (const std::exception& error) {
    return {path, false, error.what()};
  }
}

CommandInvocation CleanupExecutor::invocation(const std::string& action) {
  using namespace CleanupActionPath;
  if (action == homebrewCleanup)
    return {"brew", {"cleanup", "-s"}, std::nullopt, homebrewTimeout, CommandInvocation::quietHomebrewEnvironment};
  if (action == unavailableSimulators)
    return {"xcrun", {"simctl", "delete", "unavailable"}, std::nullopt, simulatorDevicesTimeout, {}};
  if (action.starts_with(simulatorRuntimePrefix)) {
    const std::string raw = action.substr(simulatorRuntimePrefix.size());
    return {"xcrun", {"simctl", "runtime", "delete", percentDecoded(raw).value_or(raw)}, std::nullopt,
            simulatorRuntimeTimeout, {}};
  }
  throw CleanupExecutionError::unsupportedAction(action);
}

std::string CleanupExecutor::commandFailure(const CommandResult& result) {
  if (result.timedOut) return "The cleanup command timed out.";
  const std::string_view error = trimWhitespace(result.standardError);
  if (!error.empty()) return std::string(error);
  return "The cleanup command failed with status " + std::to_string(result.exitCode) + ".";
}

CleanupExecutionResult CleanupExecutor::cleanDownloads(const std::string& path,
                                                       const CleanupActionPath::DownloadsGroup& group) const {
  std::vector<Entry> entries;
  try {
    entries = listFolder(group.root);
  } catch (const std::exception& error) {
    return {path, false, error.what()};
  }
  std::size_t moved = 0;
  std::string failures;
  for (const Entry& entry : entries) {
    // Judged again now: an item that became newer since the scan, or is gone, stays alone.
    if (entry.name.starts_with('.') || entry.name == ".localized" || entry.isSymlink || !entry.modified ||
        !(*entry.modified < group.cutoff))
      continue;
    try {
      trasher_->moveToTrash(group.root / entry.name);
      ++moved;
    } catch (const std::exception& error) {
      if (!failures.empty()) failures += "; ";
      failures += entry.name + ": " + error.what();
    }
  }
  const std::string count = std::to_string(moved);
  if (!failures.empty()) return {path, false, "Moved " + count + " downloads. Failed: " + failures};
  if (moved > 0) return {path, true, "Moved " + count + " downloads to the Trash."};
  return {path, true, "No matching downloads remained."};
}

}  // namespace lumereth
