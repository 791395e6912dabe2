// The settings window's hook lines: one status sentence per agent and what to do after an install.
#pragma once

#include <optional>
#include <string>

#include "core/hooks/HookStatus.hpp"

namespace lumereth::ui {

/// The agent's display name.
std::string title(const HookStatus& status);
/// "Hooks installed", "Hooks not installed", "Codex was not found on this computer", …
std::string statusText(const HookStatus& status);
/// What an install leaves for the user to do; nothing for agents without hooks.
std::optional<std::string> hookInstallNote(AgentKind agent);

}  // namespace lumereth::ui
