// The JSON object an agent's hook passes on standard input: only the four fields the gate uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/models/Gate.hpp"

namespace lumereth {

struct HookPayload {
  std::optional<std::string> sessionID;         ///< "session_id"
  std::optional<std::string> workingDirectory;  ///< "cwd"
  std::optional<std::string> hookEventName;     ///< "hook_event_name"
  std::optional<std::string> toolName;          ///< "tool_name"

  bool operator==(const HookPayload&) const = default;

  /// Throws JSONDecodeError when the input is not a JSON object or one of the four keys holds
  /// something other than a string or null. Other keys are ignored.
  static HookPayload decode(std::string_view input);

  /// The gate event for the command's --event string; nothing when the string is unknown.
  std::optional<GateEvent> gateEvent(std::string_view event) const;

  /// Tools that start a subagent, including tool-server tools whose names carry a prefix.
  static bool isSubagentTool(const std::optional<std::string>& toolName);
};

}  // namespace lumereth
