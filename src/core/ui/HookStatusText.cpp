#include "core/ui/HookStatusText.hpp"

#include "core/common/PlatformText.hpp"
#include "core/models/AgentDisplayName.hpp"

namespace lumereth::ui {

std::string title(const HookStatus& status) { return std::string(agentDisplayName(status.agent)); }

std::string statusText(const HookStatus& status) {
  switch (status.state) {
    case HookState::installed: return "Hooks installed";
    case HookState::notInstalled: return "Hooks not installed";
    case HookState::agentNotFound: return title(status) + " was not found on " + std::string(platform::kMachine);
    case HookState::needsRepair: return "Hooks need a repair";
  }
  return "Hooks need a repair";
}

std::optional<std::string> hookInstallNote(AgentKind agent) {
  switch (agent) {
    case AgentKind::claudeCode:
      return "Claude Code sessions that are already open keep their old hooks. New sessions use the Vantiro hook.";
    case AgentKind::codex:
      return "One more step for Codex: start Codex, type /hooks and trust the Vantiro hook. Codex does not run a new "
             "hook before you trust it.";
    case AgentKind::cursor:
    case AgentKind::opencode:
    case AgentKind::other: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace lumereth::ui
