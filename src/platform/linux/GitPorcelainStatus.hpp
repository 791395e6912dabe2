// What `git status --porcelain=v2 --branch --show-stash -z` says about a work tree, read by one
// pure function so that any output Git (or a broken Git) prints is handled the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumereth {

struct GitPorcelainStatus {
  /// Changed, staged, unmerged or untracked entries; ignored ones do not count.
  std::int64_t dirtyFileCount = 0;
  std::int64_t stashCount = 0;
  /// Absent when HEAD is detached.
  std::optional<std::string> branch;
  /// False on a branch with no commit yet.
  bool hasCommits = true;
  /// Commits ahead of the upstream; absent when the branch has no upstream.
  std::optional<std::int64_t> aheadOfUpstream;

  bool operator==(const GitPorcelainStatus&) const = default;
};

/// Absent when the text is not such output: an unknown record, a malformed header or count, or a
/// missing branch head.
std::optional<GitPorcelainStatus> parseGitPorcelainStatus(std::string_view output);

}  // namespace lumereth
