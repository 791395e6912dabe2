// One directory entry as the cleaner sees it: what it is and when its content last changed.
// A symbolic link is described as itself, never as what it points to.
#pragma once

#include <filesystem>
#include <optional>

#include "core/common/Date.hpp"

namespace lumereth {

struct FileInfo {
  std::filesystem::path url;
  bool isDirectory = false;
  bool isSymlink = false;
  /// The content modification date; absent when the system gives none.
  std::optional<Date> modified;

  bool operator==(const FileInfo&) const = default;
};

}  // namespace lumereth
