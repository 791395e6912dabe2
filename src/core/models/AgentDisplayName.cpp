#include "core/models/AgentDisplayName.hpp"

namespace lumereth {

std::string_view agentDisplayName(AgentKind kind) {
  switch (kind) {
    case AgentKind::claudeCode: return "Claude Code";
    case AgentKind::codex: return "Codex";
    case AgentKind::cursor: return "Cursor";
    case AgentKind::opencode: return "opencode";
    case AgentKind::other: return "Agent";
  }
  return "Agent";
}

}  // namespace lumereth
