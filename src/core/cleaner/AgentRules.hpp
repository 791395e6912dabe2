// What AI coding agents leave on disk: old Codex session histories, Claude's virtual-machine
// bundles, and the Git worktrees agents create for parallel work. None of it can be regenerated,
// so nothing here is offered as safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/cleaner/CleanerSettings.hpp"
#include "core/cleaner/NamedRule.hpp"
#include "core/probes/GitStatus.hpp"

namespace lumereth {

class AgentDataRule final : public NamedRule {
 public:
  explicit AgentDataRule(CleanerSettings settings);
  std::vector<CleanupCandidate> scan(const CleanupContext& context) const override;

 private:
  CleanerSettings settings_;
};

class AgentWorktreeRule final : public NamedRule {
 public:
  AgentWorktreeRule();
  std::vector<CleanupCandidate> scan(const CleanupContext& context) const override;
};

/// Midnight UTC of the day named by Codex's year/month/day folders; nothing unless all three are
/// decimal numbers (a sign allowed) that make a date.
std::optional<Date> codexSessionDate(std::string_view year, std::string_view month, std::string_view day);

/// Why a worktree may or may not hold work found nowhere else.
std::string worktreeReason(const GitStatus& status);

}  // namespace lumereth
