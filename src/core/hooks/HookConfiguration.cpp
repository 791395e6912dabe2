#include "core/hooks/HookConfiguration.hpp"

#include <algorithm>
#include <cmath>

#include "core/hooks/HookInstallerError.hpp"

namespace lumereth::hook_config {

namespace {

/// nlohmann builds nested values and writes them recursively; its own depth is unbounded.
/// Brackets inside strings do not count; broken text is left for the parser to reject.
bool nestsTooDeeply(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maximumNestingDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

/// nlohmann's messages start with "[json.exception.parse_error.101] "; the user needs only the rest.
std::string parserMessage(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

/// The hooks object, or null when the root has none.
const json* hooksObject(const json& root) {
  const auto it = root.find("hooks");
  if (it == root.end()) return nullptr;
  if (!it->is_object()) throw HookInstallerError::unsupportedJSON("The hooks value must be an object.");
  return &*it;
}

/// The event's matcher groups, or null when the event is missing.
const json* matcherGroups(const json& hooks) {
  const auto it = hooks.find(event);
  if (it == hooks.end()) return nullptr;
  const std::string name(event);
  const auto isObject = [](const json& v) { return v.is_object(); };
  if (!it->is_array() || !std::all_of(it->begin(), it->end(), isObject))
    throw HookInstallerError::unsupportedJSON("The " + name + " value must be an array of objects.");
  for (const json& group : *it) {
    const auto handlers = group.find("hooks");
    if (handlers != group.end() &&
        (!handlers->is_array() || !std::all_of(handlers->begin(), handlers->end(), isObject)))
      throw HookInstallerError::unsupportedJSON("Each " + name + " matcher group must contain a hooks array.");
  }
  return &*it;
}

std::string_view stringAt(const json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

/// The handler's "args" when it is an array of strings only; anything else counts as no arguments.
std::vector<std::string_view> argsOf(const json& handler) {
  std::vector<std::string_view> args;
  const auto it = handler.find("args");
  if (it == handler.end() || !it->is_array()) return args;
  for (const json& arg : *it) {
    if (!arg.is_string()) return {};
    args.push_back(arg.get_ref<const std::string&>());
  }
  return args;
}

bool hasPair(const std::vector<std::string_view>& args, std::string_view name, std::string_view value) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name && args[i + 1] == value) return true;
  return false;
}

std::vector<std::string> claudeArgs() {
  return {"--agent", std::string(toString(HookProvider::claudeCode)), "--event", "auto", "--tag", std::string(tag)};
}

/// Any JSON number counts, as long as dropping its fraction leaves the hook's time limit.
bool isTimeout(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == hookTimeoutSeconds;
  if (value.is_number_integer()) return value.get<std::int64_t>() == hookTimeoutSeconds;
  if (value.is_number_float()) return std::trunc(value.get<double>()) == hookTimeoutSeconds;
  return false;
}

}  // namespace

json parseRoot(std::string_view bytes) {
  if (bytes.empty()) throw HookInstallerError::malformedConfiguration("The file is empty.");
  if (nestsTooDeeply(bytes))
    throw HookInstallerError::malformedConfiguration("The JSON text nests deeper than " +
                                                     std::to_string(maximumNestingDepth) + " levels.");
  json root;
  try {
    root = json::parse(bytes.begin(), bytes.end());
  } catch (const json::exception& e) {
    throw HookInstallerError::malformedConfiguration(parserMessage(e));
  }
  if (!root.is_object() && !root.is_array())
    throw HookInstallerError::malformedConfiguration("The JSON text does not start with an array or an object.");
  if (!root.is_object()) throw HookInstallerError::unsupportedJSON("The top level must be an object.");
  return root;
}

std::vector<HandlerMatch> ownHandlers(HookProvider provider, const json& root) {
  std::vector<HandlerMatch> matches;
  const json* hooks = hooksObject(root);
  const json* groups = hooks ? matcherGroups(*hooks) : nullptr;
  if (!groups) return matches;
  for (std::size_t groupIndex = 0; groupIndex < groups->size(); ++groupIndex) {
    const json& group = (*groups)[groupIndex];
    const auto handlers = group.find("hooks");
    if (handlers == group.end()) continue;
    const auto matcher = group.find("matcher");
    for (std::size_t handlerIndex = 0; handlerIndex < handlers->size(); ++handlerIndex) {
      const json& handler = (*handlers)[handlerIndex];
      if (!isOwnHandler(provider, handler)) continue;
      HandlerMatch match{handler, std::nullopt, handlers->size(), groupIndex, handlerIndex};
      if (matcher != group.end() && matcher->is_string()) match.matcher = matcher->get<std::string>();
      matches.push_back(std::move(match));
    }
  }
  return matches;
}

bool isOwnHandler(HookProvider provider, const json& handler) {
  if (!handler.is_object() || stringAt(handler, "type") != "command") return false;
  const std::string_view command = stringAt(handler, "command");
  const std::vector<std::string_view> args = argsOf(handler);
  if (hasPair(args, "--tag", tag) || hasPair(args, "--tag", legacyTag)) return true;
  const std::string_view agent = toString(provider);
  const std::string inlineAgent = "--agent " + std::string(agent);
  for (const std::string_view name : {helperName, legacyHelperName}) {
    const std::string pathEnding = "/" + std::string(name);
    if (command.ends_with(pathEnding) && hasPair(args, "--agent", agent)) return true;
    if (command.find(name) != std::string_view::npos && command.find(inlineAgent) != std::string_view::npos)
      return true;
  }
  return false;
}

std::string codexCommandLine(std::string_view gatePath) {
  std::string line = "'";
  for (const char c : gatePath) {
    if (c == '\'') line += "'\"'\"'";
    else line += c;
  }
  line += "' --agent ";
  line += toString(HookProvider::codex);
  line += " --event auto --tag ";
  line += tag;
  return line;
}

json currentHandler(HookProvider provider, std::string_view gatePath) {
  json handler = json::object();
  handler["type"] = "command";
  switch (provider) {
    case HookProvider::claudeCode:
      handler["command"] = std::string(gatePath);
      handler["args"] = claudeArgs();
      handler["timeout"] = hookTimeoutSeconds;
      break;
    case HookProvider::codex:
      handler["command"] = codexCommandLine(gatePath);
      handler["timeout"] = hookTimeoutSeconds;
      handler["statusMessage"] = "Waiting for system capacity";
      break;
  }
  return handler;
}

bool isCurrentHandler(HookProvider provider, const json& handler, std::string_view gatePath) {
  if (!handler.is_object()) return false;
  const json wanted = currentHandler(provider, gatePath);
  for (const char* key : {"type", "command"}) {
    const auto it = handler.find(key);
    if (it == handler.end() || !it->is_string() || *it != wanted[key]) return false;
  }
  const auto timeout = handler.find("timeout");
  if (timeout == handler.end() || !isTimeout(*timeout)) return false;
  if (provider == HookProvider::claudeCode) {
    const auto args = handler.find("args");
    if (args == handler.end() || *args != wanted["args"]) return false;
  }
  return true;
}

bool removeOwnHandlers(HookProvider provider, json& root) {
  const json* hooks = hooksObject(root);
  const json* groups = hooks ? matcherGroups(*hooks) : nullptr;
  if (!groups) return false;

  bool removed = false;
  json remainingGroups = json::array();
  for (const json& group : *groups) {
    const auto handlers = group.find("hooks");
    if (handlers == group.end()) continue;
    json kept = json::array();
    for (const json& handler : *handlers) {
      if (isOwnHandler(provider, handler)) removed = true;
      else kept.push_back(handler);
    }
    if (kept.empty()) continue;
    json remaining = group;
    remaining["hooks"] = std::move(kept);
    remainingGroups.push_back(std::move(remaining));
  }
  if (!removed) return false;

  json& editedHooks = root["hooks"];
  if (remainingGroups.empty()) editedHooks.erase(std::string(event));
  else editedHooks[std::string(event)] = std::move(remainingGroups);
  if (editedHooks.empty()) root.erase("hooks");
  return true;
}

void appendOwnGroup(json& root, json handler) {
  const json* existingHooks = hooksObject(root);
  json hooks = existingHooks ? *existingHooks : json::object();
  const json* existingGroups = matcherGroups(hooks);
  json groups = existingGroups ? *existingGroups : json::array();
  groups.push_back(json{{"matcher", "*"}, {"hooks", json::array({std::move(handler)})}});
  hooks[std::string(event)] = std::move(groups);
  root["hooks"] = std::move(hooks);
}

std::string serialise(const json& root) {
  try {
    return root.dump(2, ' ', false, json::error_handler_t::strict) + "\n";
  } catch (const json::exception&) {
    throw HookInstallerError::unsupportedJSON("The result is not valid JSON.");
  }
}

}  // namespace lumereth::hook_config
