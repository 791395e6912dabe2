#include "core/cleaner/NamedRule.hpp"

#include "core/cleaner/CleanupActionPath.hpp"
#include "core/cleaner/CleanupPaths.hpp"
#include "core/common/Text.hpp"

namespace lumereth {

Date NamedRule::cutoff(const CleanupContext& context, std::int64_t days) {
  return addSeconds(context.now, -static_cast<double>(days) * 86400.0);
}

std::vector<FileInfo> NamedRule::list(const CleanupContext& context, const std::filesystem::path& folder) {
  try {
    return context.fileSystem->children(folder);
  } catch (const ScanCancelled&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<FileInfo> NamedRule::listFolders(const CleanupContext& context, const std::filesystem::path& folder) {
  std::vector<FileInfo> entries = list(context, folder);
  std::erase_if(entries, [](const FileInfo& entry) { return !entry.isDirectory || entry.isSymlink; });
  return entries;
}

std::uint64_t NamedRule::measure(const CleanupContext& context, const std::filesystem::path& item) {
  context.checkCancellation();
  return context.fileSystem->allocatedSize(item);
}

CleanupCandidate NamedRule::candidate(const std::filesystem::path& path, std::uint64_t bytes,
                                      std::optional<Date> lastModified, CleanupSafety safety, std::string reason,
                                      std::optional<std::string> restoreHint) const {
  const bool action = path.native().starts_with(CleanupActionPath::commandPrefix);
  return CleanupCandidate{action ? path.native() : CleanupPaths::standardized(path), bytes, lastModified, id_, category_, safety,
                          std::move(reason), std::move(restoreHint)};
}

std::string_view entryName(const FileInfo& entry) { return lastPathComponent(entry.url.native()); }

}  // namespace lumereth
