// The state of one Git work tree, enough to tell whether removing it could lose work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumereth {

struct GitStatus {
  bool isRepository = false;
  bool hasRemote = false;
  /// Changed, staged or untracked files.
  std::int64_t dirtyFileCount = 0;
  /// Commits on the checked-out branch that its remote does not have.
  std::int64_t unpushedCommitCount = 0;
  std::int64_t stashCount = 0;
  /// Absent for a detached HEAD.
  std::optional<std::string> currentBranch;

  /// Nothing here exists only on this machine. The branch does not enter.
  bool isFullyPushed() const {
    return isRepository && hasRemote && dirtyFileCount == 0 && unpushedCommitCount == 0 && stashCount == 0;
  }
  bool operator==(const GitStatus&) const = default;
};

}  // namespace lumereth
