// Caches that package managers and developer tools download or rebuild on demand: a table of
// package caches, tool folders under "~/.cache", and Homebrew's own cleanup, offered as an action
// because only Homebrew knows what it may drop. Everything here is safe and has no age test.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/cleaner/CleanerSettings.hpp"
#include "core/cleaner/NamedRule.hpp"
#include "core/probes/CommandRunner.hpp"

namespace lumereth {

class PackageCacheRule final : public NamedRule {
 public:
  struct Definition {
    /// Below the home directory.
    std::string_view path;
    std::string_view reason;
    std::string_view restoreHint;
  };
  /// The macOS places first, then where the same caches and Linux's own package caches live here.
  static const std::vector<Definition> definitions;

  explicit PackageCacheRule(CleanerSettings settings);
  std::vector<CleanupCandidate> scan(const CleanupContext& context) const override;

 private:
  CleanerSettings settings_;
};

class ToolCacheRule final : public NamedRule {
 public:
  /// Folders below "~/.cache" (or `$XDG_CACHE_HOME`).
  static const std::vector<std::string_view> names;

  explicit ToolCacheRule(CleanerSettings settings);
  std::vector<CleanupCandidate> scan(const CleanupContext& context) const override;

 private:
  CleanerSettings settings_;
};

class HomebrewCacheRule final : public NamedRule {
 public:
  explicit HomebrewCacheRule(std::shared_ptr<CommandRunner> runner);
  std::vector<CleanupCandidate> scan(const CleanupContext& context) const override;

 private:
  std::shared_ptr<CommandRunner> runner_;
};

}  // namespace lumereth
