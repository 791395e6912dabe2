// Everything the cleaner asks about what is on disk: presence, one entry's facts, a folder's
// entries, allocated sizes and the newest modification below a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/common/Date.hpp"
#include "core/probes/FileInfo.hpp"
#include "core/probes/FileSearchWarning.hpp"
#include "core/probes/FileSystemProbeError.hpp"

namespace lumereth {

/// Every operation may be called from several threads at once on the same instance and blocks
/// its caller. The walking operations may take long on large trees.
class FileSystemProbe {
 public:
  virtual ~FileSystemProbe() = default;

  /// True when an item is present at the path.
  virtual bool exists(const std::filesystem::path& url) = 0;
  /// The item's facts; absent when it is missing or unreadable.
  virtual std::optional<FileInfo> info(const std::filesystem::path& url) = 0;
  /// The immediate entries of a directory, hidden ones included, in no particular order; links
  /// are reported as themselves. Throws FileSystemProbeError when the folder cannot be listed.
  virtual std::vector<FileInfo> children(const std::filesystem::path& url) = 0;

  /// Bytes allocated on disk by a file, or by a directory and everything below it. Throws
  /// FileSystemProbeError when `url` itself cannot be read. Folders below it that vanish or cannot
  /// be read during the walk are left out and, when `skipped` is given, counted there.
  virtual std::uint64_t allocatedSize(const std::filesystem::path& url,
                                      std::optional<FileSearchWarning>* skipped = nullptr) = 0;
  /// The latest modification date of anything below `url`, not descending into directories whose
  /// name is in `skipping`; absent when nothing below carries a date. Errors as allocatedSize.
  virtual std::optional<Date> newestModification(const std::filesystem::path& url,
                                                 const std::set<std::string>& skipping,
                                                 std::optional<FileSearchWarning>* skipped = nullptr) = 0;
};

}  // namespace lumereth
