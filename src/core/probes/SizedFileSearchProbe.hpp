// A file-system probe that can find large files below a folder itself, faster than one listing
// and one size question per entry. Callers discover it with dynamic_cast on a FileSystemProbe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/probes/FileInfo.hpp"
#include "core/probes/FileSearchWarning.hpp"

namespace lumereth {

struct SizedFileInfo {
  FileInfo file;
  std::uint64_t allocatedBytes = 0;

  bool operator==(const SizedFileInfo&) const = default;
};

struct SizedFileSearchResult {
  std::vector<SizedFileInfo> files;
  std::optional<FileSearchWarning> warning;

  bool operator==(const SizedFileSearchResult&) const = default;
};

struct SizedFileSearchOptions {
  std::vector<std::string> excludedPaths;
  std::set<std::string> excludedDirectoryNames;
  std::set<std::string> excludedDirectoryPrefixes;
  /// Lower case, without the dot.
  std::set<std::string> excludedDirectoryExtensions;
  std::set<std::string> excludedFileNames;
  std::set<std::string> skippedRootDirectoryNames;
  bool skipsHiddenRootDirectories = false;
  bool skipsPackages = false;

  bool operator==(const SizedFileSearchOptions&) const = default;
};

/// Same threading rules as FileSystemProbe.
class SizedFileSearchProbe {
 public:
  virtual ~SizedFileSearchProbe() = default;
  /// Files below `below` allocating at least `allocatedAtLeast` bytes. Folders that vanish or
  /// cannot be read are left out and summed up in the result's warning. Throws
  /// FileSystemProbeError when the root cannot be read.
  virtual SizedFileSearchResult files(std::uint64_t allocatedAtLeast, const std::filesystem::path& below,
                                      const SizedFileSearchOptions& options) = 0;
};

}  // namespace lumereth
