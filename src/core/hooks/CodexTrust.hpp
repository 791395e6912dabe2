// Whether Codex will run this system's hook. Codex runs a hook from hooks.json only once the user
// has trusted it, and stores that trust in its config.toml under the hook's place in the file with
// a fingerprint of the hook; a new command or a new place makes the trust stale without a word.
// Everything here only reads; trusting is the user's act in Codex.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/common/EnumTable.hpp"

namespace lumereth {

enum class CodexTrust { trusted, untrusted, changed, unknown };
template <>
struct EnumTable<CodexTrust> {
  static constexpr std::array cases{
      std::pair{CodexTrust::trusted, std::string_view("trusted")},
      std::pair{CodexTrust::untrusted, std::string_view("untrusted")},
      std::pair{CodexTrust::changed, std::string_view("changed")},
      std::pair{CodexTrust::unknown, std::string_view("unknown")},
  };
};

/// What the user reads after "Codex trust: ": "trusted", or what to do in Codex.
std::string_view codexTrustText(CodexTrust trust);

namespace codex_trust {

/// Larger config.toml files are not read; real ones hold a few kilobytes.
inline constexpr std::size_t maximumConfigBytes = 4 * 1024 * 1024;
/// hooks.json is read again here, so it gets the same bound.
inline constexpr std::size_t maximumHooksBytes = 4 * 1024 * 1024;

/// One of this system's handlers as Codex identifies it.
struct CodexHook {
  std::string key;                  ///< "<hooks.json path>:pre_tool_use:<group>:<handler>"
  std::optional<std::string> hash;  ///< "sha256:<hex>"; none when Codex would refuse the handler
  bool operator==(const CodexHook&) const = default;
};

/// What Codex's files say about this system's hooks.
struct CodexTrustReading {
  std::optional<CodexTrust> trust;  ///< none when hooks.json holds no hook of this system
  bool recorded = false;            ///< some hook's place has a trusted fingerprint, current or not
  bool operator==(const CodexTrustReading&) const = default;
};

/// Codex's fingerprint of a pre-tool-use handler: SHA-256 of the compact JSON, keys sorted, of
/// {"event_name":"pre_tool_use","hooks":[handler],"matcher":matcher} with the handler reduced to
/// the fields Codex reads ("timeout" defaults to 600, "async" to false, a null "statusMessage" and
/// unknown keys dropped) and "matcher" left out when the group has none. None when Codex would
/// refuse the handler (no command, a timeout that is not a whole number of seconds, ...).
std::optional<std::string> hookHash(const std::optional<std::string>& matcher, const nlohmann::json& handler);

/// This system's Codex handlers in `hooksJSON`, keyed under `hooksPath`, the hooks file's path as
/// Codex names it. Throws HookInstallerError for content the installer would call malformed.
std::vector<CodexHook> ownHooks(std::string_view hooksJSON, std::string_view hooksPath);

/// Pure: the reading for hooks.json content (none: no file) against config.toml content (none:
/// no file). A hooks file that does not parse has no hooks of this system.
CodexTrustReading evaluate(const std::optional<std::string>& hooksJSON, std::string_view hooksPath,
                           const std::optional<std::string>& config);

/// Codex's own folder: `codexHomeVariable` (CODEX_HOME) when set, else ".codex" in the home
/// folder. None when the variable is set but not an absolute path.
std::optional<std::filesystem::path> codexHome(const std::filesystem::path& homeDirectory,
                                               const std::optional<std::string>& codexHomeVariable);

/// The name Codex gives `hooksFile`: its folder with links resolved, as Codex resolves its own
/// folder; a link in the file's own place is kept.
std::string hooksPathAsCodexNamesIt(const std::filesystem::path& hooksFile);

/// Reads `hooksFile` and the config.toml in `codexHome`, bounded and type-checked. Never throws:
/// anything that cannot be read or parsed makes the trust unknown.
CodexTrustReading read(const std::filesystem::path& hooksFile, const std::optional<std::filesystem::path>& codexHome);

}  // namespace codex_trust
}  // namespace lumereth
