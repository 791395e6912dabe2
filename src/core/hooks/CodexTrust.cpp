#include "core/hooks/CodexTrust.hpp"


#include "core/common/WholeFile.hpp"
#include "core/hooks/CodexConfig.hpp"
#include "core/hooks/HookConfiguration.hpp"
#include "core/hooks/HookInstallerError.hpp"
#include "core/hooks/Sha256.hpp"

namespace lumereth {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string_view codexTrustText(CodexTrust trust) {
  switch (trust) {
    case CodexTrust::trusted:
      return "trusted";
    case CodexTrust::changed:
      return "the hook changed since you trusted it. Start Codex, type /hooks and trust it again.";
    case CodexTrust::untrusted:
    case CodexTrust::unknown:
      break;
  }
  return "not trusted yet. Start Codex, type /hooks and trust the Vantiro hook.";
}

namespace codex_trust {

namespace {

/// Codex's name for the pre-tool-use event in keys and fingerprints.
constexpr std::string_view eventName = "pre_tool_use";
/// Codex's time limit for a handler that names none.
constexpr std::uint64_t defaultTimeoutSeconds = 600;

CodexTrust combined(const std::vector<CodexTrust>& each) {
  bool anyChanged = false;
  bool allTrusted = true;
  for (const CodexTrust trust : each) {
    if (trust == CodexTrust::unknown) return CodexTrust::unknown;
    anyChanged = anyChanged || trust == CodexTrust::changed;
    allTrusted = allTrusted && trust == CodexTrust::trusted;
  }
  return allTrusted ? CodexTrust::trusted : anyChanged ? CodexTrust::changed : CodexTrust::untrusted;
}

}  // namespace

std::optional<std::string> hookHash(const std::optional<std::string>& matcher, const json& handler) {
  if (!handler.is_object()) return std::nullopt;
  const auto type = handler.find("type");
  const auto command = handler.find("command");
  if (type == handler.end() || *type != "command" || command == handler.end() || !command->is_string())
    return std::nullopt;
  json normalised{{"type", "command"}, {"command", *command}, {"timeout", defaultTimeoutSeconds}, {"async", false}};
  if (const auto timeout = handler.find("timeout"); timeout != handler.end()) {
    if (!timeout->is_number_unsigned() && !(timeout->is_number_integer() && *timeout >= 0)) return std::nullopt;
    normalised["timeout"] = timeout->get<std::uint64_t>();
  }
  if (const auto async = handler.find("async"); async != handler.end()) {
    if (!async->is_boolean()) return std::nullopt;
    normalised["async"] = *async;
  }
  if (const auto message = handler.find("statusMessage"); message != handler.end() && !message->is_null()) {
    if (!message->is_string()) return std::nullopt;
    normalised["statusMessage"] = *message;
  }
  json fingerprinted{{"event_name", eventName}, {"hooks", json::array({std::move(normalised)})}};
  if (matcher) fingerprinted["matcher"] = *matcher;
  try {
    return "sha256:" + sha256Hex(fingerprinted.dump(-1, ' ', false, json::error_handler_t::strict));
  } catch (const json::exception&) {
    return std::nullopt;  // not UTF-8: Codex would not load the file either
  }
}

std::vector<CodexHook> ownHooks(std::string_view hooksJSON, std::string_view hooksPath) {
  std::vector<CodexHook> hooks;
  for (const hook_config::HandlerMatch& match :
       hook_config::ownHandlers(HookProvider::codex, hook_config::parseRoot(hooksJSON))) {
    hooks.push_back({std::string(hooksPath) + ":" + std::string(eventName) + ":" + std::to_string(match.groupIndex) +
                         ":" + std::to_string(match.handlerIndex),
                     hookHash(match.matcher, match.handler)});
  }
  return hooks;
}

CodexTrustReading evaluate(const std::optional<std::string>& hooksJSON, std::string_view hooksPath,
                           const std::optional<std::string>& config) {
  std::vector<CodexHook> hooks;
  try {
    if (hooksJSON) hooks = ownHooks(*hooksJSON, hooksPath);
  } catch (const HookInstallerError&) {
    return {};
  }
  if (hooks.empty()) return {};

  std::map<std::string, std::string> recorded;
  if (config) {
    std::vector<std::string> keys;
    for (const CodexHook& hook : hooks) keys.push_back(hook.key);
    try {
      recorded = codex_config::trustedHashes(*config, keys);
    } catch (const codex_config::UnreadableConfig&) {
      return {CodexTrust::unknown, false};
    }
  }
  std::vector<CodexTrust> each;
  for (const CodexHook& hook : hooks) {
    const auto entry = recorded.find(hook.key);
    if (entry == recorded.end()) each.push_back(CodexTrust::untrusted);
    else if (!hook.hash) each.push_back(CodexTrust::unknown);
    else each.push_back(entry->second == *hook.hash ? CodexTrust::trusted : CodexTrust::changed);
  }
  return {combined(each), !recorded.empty()};
}

std::optional<fs::path> codexHome(const fs::path& homeDirectory, const std::optional<std::string>& codexHomeVariable) {
  if (!codexHomeVariable || codexHomeVariable->empty()) return homeDirectory / ".codex";
  const fs::path folder(*codexHomeVariable);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

std::string hooksPathAsCodexNamesIt(const fs::path& hooksFile) {
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(hooksFile.parent_path(), ec);
  return ((ec ? hooksFile.parent_path() : folder) / hooksFile.filename()).string();
}

CodexTrustReading read(const fs::path& hooksFile, const std::optional<fs::path>& codexHome) {
  const WholeFile hooks = WholeFile::read(hooksFile, maximumHooksBytes);
  if (hooks.status == WholeFile::Status::refused) return {CodexTrust::unknown, false};
  const std::optional<std::string> hooksJSON =
      hooks.status == WholeFile::Status::read ? std::optional(hooks.bytes) : std::nullopt;
  std::optional<std::string> configText;
  bool configUsable = false;
  if (codexHome) {
    WholeFile config = WholeFile::read(*codexHome / "config.toml", maximumConfigBytes);
    configUsable = config.status != WholeFile::Status::refused;
    if (config.status == WholeFile::Status::read) configText = std::move(config.bytes);
  }
  CodexTrustReading reading = evaluate(hooksJSON, hooksPathAsCodexNamesIt(hooksFile), configText);
  if (!configUsable && reading.trust) reading.trust = CodexTrust::unknown;
  return reading;
}

}  // namespace codex_trust
}  // namespace lumereth
