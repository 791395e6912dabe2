// `vantiro hooks status|install|uninstall`: the gate hook in each chosen agent's configuration
// file, read or changed through the hook installer, one record per agent. A provider that fails
// does not keep the others from being handled.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/cli/CLIArguments.hpp"
#include "core/cli/CLIReports.hpp"
#include "core/common/Date.hpp"
#include "core/common/LumerethPaths.hpp"
#include "core/hooks/AgentHomes.hpp"

namespace lumereth::HookCommands {

/// Shown after a Codex install: Codex runs a new hook only once the user trusts it.
inline constexpr const char* codexTrustInstructions = "Start Codex, type /hooks and trust the Vantiro hook.";

/// An install would write a hook that cannot run.
class UnusableGate : public std::runtime_error {
 public:
  explicit UnusableGate(const std::filesystem::path& gatePath);
};

/// Shown under a Codex install whose earlier hook Codex had trusted.
inline constexpr const char* codexTrustAgainMessage = "The hook changed, so Codex runs it only once you trust it again.";

/// The gate the hooks name: --gate-path made absolute against `currentDirectory` (a link is kept
/// as a link, so a hook may name a stable link on purpose); else `found`, the tool's own.
std::filesystem::path gatePath(const HooksCommand& command, const std::filesystem::path& found,
                               const std::filesystem::path& currentDirectory);

/// The agents a command without agent options means: Claude Code and Codex, as ever, and each
/// other agent whose configuration folder exists, so that no agent gets a folder it never made.
std::vector<HookProvider> defaultProviders(const AgentHomes& homes);

/// Runs the command for every provider it names (none: `defaultProviders`), in order. Throws UnusableGate before touching
/// anything when an install would name something that is not an executable regular file.
/// `environment` is the one the agents run in: the variables that move their folders (CODEX_HOME
/// and the others) are read from it.
CLIHooksReport run(const HooksCommand& command, const std::filesystem::path& homeDirectory,
                   const std::filesystem::path& gatePath, const Environment& environment, Date now);

/// True when some provider's file could not be read or changed.
bool anyFailed(const CLIHooksReport& report);

}  // namespace lumereth::HookCommands
