// Asks Git about one work tree without changing it: no index lock, no fetch, no writes.
#pragma once

#include <filesystem>

#include "core/probes/GitProbeError.hpp"
#include "core/probes/GitStatus.hpp"

namespace lumereth {

/// Safe to call from several threads at once; blocks while Git runs.
class GitProbe {
 public:
  virtual ~GitProbe() = default;
  /// `url` is a folder holding a ".git" entry (a repository or worktree root). Throws
  /// GitProbeError when Git cannot be consulted.
  virtual GitStatus status(const std::filesystem::path& url) = 0;
};

}  // namespace lumereth
