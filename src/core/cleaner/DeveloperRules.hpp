// The rules that find most of a developer's reclaimable space: dependency folders of projects
// nobody touched for a while, build products, the DerivedData Claude keeps for simulator builds,
// and whole projects that are safely on their remote and unused.
#pragma once

#include "core/cleaner/CleanerSettings.hpp"
#include "core/cleaner/NamedRule.hpp"

namespace lumereth {

/// "node_modules" folders dated by the rest of their project, so reinstalling packages does not
/// make a project look used.
class NodeModulesRule final : public NamedRule {
 public:
  explicit NodeModulesRule(CleanerSettings settings);
  std::vector<CleanupCandidate> scan(const CleanupContext& context) const override;

 private:
  CleanerSettings settings_;
};

/// Xcode's DerivedData folders and the build folders inside projects.
class BuildArtifactsRule final : public NamedRule {
 public:
  explicit BuildArtifactsRule(CleanerSettings settings);
  std::vector<CleanupCandidate> scan(const CleanupContext& context) const override;

 private:
  CleanerSettings settings_;
};

/// The DerivedData of each simulator build Claude keeps, dated by its ".last-used" marker.
class ClaudeSimulatorBuildRule final : public NamedRule {
 public:
  explicit ClaudeSimulatorBuildRule(CleanerSettings settings);
  std::vector<CleanupCandidate> scan(const CleanupContext& context) const override;

 private:
  CleanerSettings settings_;
};

/// Repositories whose every commit, change and stash is on the remote, unused for a while.
class StaleProjectRule final : public NamedRule {
 public:
  explicit StaleProjectRule(CleanerSettings settings);
  std::vector<CleanupCandidate> scan(const CleanupContext& context) const override;

 private:
  CleanerSettings settings_;
};

}  // namespace lumereth
