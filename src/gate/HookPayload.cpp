#include "HookPayload.hpp"

#include "core/common/Text.hpp"

namespace lumereth {

HookPayload HookPayload::decode(std::string_view input) {
  const json j = parseJSON(input);
  jsonread::requireObject(j, "hook payload");
  HookPayload out;
  out.sessionID = jsonread::optionalString(j, "session_id");
  out.workingDirectory = jsonread::optionalString(j, "cwd");
  out.hookEventName = jsonread::optionalString(j, "hook_event_name");
  out.toolName = jsonread::optionalString(j, "tool_name");
  return out;
}

std::optional<GateEvent> HookPayload::gateEvent(std::string_view event) const {
  if (event == "auto") {
    const bool subagent = (hookEventName && equalsIgnoringASCIICase(*hookEventName, "SubagentStart")) ||
                          isSubagentTool(toolName);
    return subagent ? GateEvent::subagentStart : GateEvent::preToolUse;
  }
  if (event == "pre-tool-use" || event == "preToolUse") return GateEvent::preToolUse;
  if (event == "subagent-start" || event == "subagentStart") return GateEvent::subagentStart;
  if (event == "session-start" || event == "sessionStart") return GateEvent::sessionStart;
  if (event == "stop") return GateEvent::stop;
  return std::nullopt;
}

bool HookPayload::isSubagentTool(const std::optional<std::string>& toolName) {
  if (!toolName) return false;
  const std::string name = asciiLower(*toolName);
  for (const char* exact : {"task", "agent", "spawn_agent", "delegate_task"})
    if (name == exact) return true;
  return name.ends_with("__spawn_agent") || name.ends_with("__delegate_task");
}

}  // namespace lumereth
