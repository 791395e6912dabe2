// The settings window's hook switches: installs, removes and reads the gate hook for each agent
// that has one, refuses to point a hook at a helper that is missing or about to disappear, and
// turns every failure into one sentence the user can act on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/common/Date.hpp"
#include "core/hooks/GateHelperLocator.hpp"
#include "core/hooks/HookInstaller.hpp"
#include "core/hooks/HookStatus.hpp"
#include "core/models/Gate.hpp"

namespace lumereth {

struct HookManager {
  std::filesystem::path homeDirectory;
  GateHelperLocation helper;

  bool operator==(const HookManager&) const = default;

  /// Claude Code, then Codex. Never fails: a file that cannot be read needs a repair.
  std::vector<ui::HookStatus> statuses() const;
  ui::HookStatus status(AgentKind agent) const;
  /// Throw ui::ActionError. `now` names the backup of a rewritten file.
  void install(AgentKind agent, Date now = systemNow()) const;
  void uninstall(AgentKind agent, Date now = systemNow()) const;

  /// The agents' hook providers; none for agents without hooks.
  static std::optional<HookProvider> provider(AgentKind agent);

 private:
  HookInstaller installer() const;
};

}  // namespace lumereth
