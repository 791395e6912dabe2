// Turns the flat process list of one sample into agent sessions: finds the coding-agent
// processes, keeps the outermost agent of each tree with all its descendants, tags the heavy work
// found there, and names the session and the app or terminal hosting it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/models/Agents.hpp"

namespace lumereth {

class AgentClassifier {
 public:
  /// One session per outermost agent, sorted by root PID. Pure; duplicate PIDs keep their first
  /// sample and cycles in the parent links are tolerated.
  std::vector<AgentSession> classify(const std::vector<ProcessSample>& processes) const;

  /// The kind of agent this process is, or nullopt when it is none (or a helper of a desktop app).
  static std::optional<AgentKind> agentKind(const ProcessSample& process);

  /// A Claude Code binary installed by its own installer, recognised by path whatever its name.
  static bool isNativeClaude(const std::optional<std::string>& executablePath);
  /// A Codex binary built for one platform ("codex-…-linux-…"), whatever the process calls itself.
  static bool isPlatformCodex(const std::optional<std::string>& executablePath);
};

}  // namespace lumereth
