// The names the windows and messages give each kind of agent.
#pragma once

#include <string_view>

#include "core/models/Gate.hpp"

namespace lumereth {

/// "Claude Code", "Codex", "Cursor", "opencode", "Agent".
std::string_view agentDisplayName(AgentKind kind);

}  // namespace lumereth
