#include "core/cli/CLIArgumentParser.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <span>
#include <string_view>

namespace lumereth::CLIArgumentParser {

namespace {

using Arguments = std::span<const std::string>;

bool hasHelpWord(Arguments arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; });
}

/// Which of the allowed flags were given; anything else is an unknown option.
std::vector<bool> flags(Arguments arguments, std::initializer_list<std::string_view> allowed) {
  std::vector<bool> given(allowed.size(), false);
  for (const auto& argument : arguments) {
    const auto found = std::find(allowed.begin(), allowed.end(), argument);
    if (found == allowed.end()) throw CLIArgumentError::invalidOption(argument);
    given[static_cast<std::size_t>(found - allowed.begin())] = true;
  }
  return given;
}

/// A decimal 32-bit id: optional sign, digits only, in range.
std::int32_t parsePID(const std::string& text) {
  std::string_view digits = text;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::int64_t magnitude = 0;
  if (allDigits) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) throw CLIArgumentError::invalidPID(text);
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (!allDigits || value > INT32_MAX || value < INT32_MIN) throw CLIArgumentError::invalidPID(text);
  const auto pid = static_cast<std::int32_t>(value);
  if (pid < 2) throw CLIArgumentError::unsafePID(pid);
  return pid;
}

CLICommand stopOrphans(Arguments rest) {
  if (hasHelpWord(rest)) return HelpCommand{CLIHelpTopic::orphanStop};
  StopOrphansCommand command;
  bool confirmed = false;
  for (const auto& argument : rest) {
    if (argument == "--yes") confirmed = true;
    else if (argument == "--json") command.json = true;
    else if (argument.starts_with("--")) throw CLIArgumentError::invalidOption(argument);
    else if (const std::int32_t pid = parsePID(argument);
             std::find(command.pids.begin(), command.pids.end(), pid) == command.pids.end())
      command.pids.push_back(pid);
  }
  if (command.pids.empty()) throw CLIArgumentError::missingPIDs();
  if (!confirmed) throw CLIArgumentError::confirmationRequired("stop the selected orphan processes");
  return command;
}

CLICommand orphans(Arguments arguments) {
  if (!arguments.empty() && arguments[0] == "stop") return stopOrphans(arguments.subspan(1));
  if (hasHelpWord(arguments)) return HelpCommand{CLIHelpTopic::orphans};
  return OrphansCommand{flags(arguments, {"--json"})[0]};
}

CLICommand hooks(Arguments arguments) {
  if (arguments.empty()) throw CLIArgumentError::missingSubcommand("hooks");
  const std::string& first = arguments[0];
  if (first == "--help" || first == "-h" || first == "help") return HelpCommand{CLIHelpTopic::hooks};
  const auto action = fromString<CLIHookAction>(first);
  if (!action) throw CLIArgumentError::invalidCommand("hooks " + first);
  HooksCommand command;
  command.action = *action;

  const Arguments rest = arguments.subspan(1);
  if (hasHelpWord(rest)) {
    switch (*action) {
      case CLIHookAction::status: return HelpCommand{CLIHelpTopic::hooksStatus};
      case CLIHookAction::install: return HelpCommand{CLIHelpTopic::hooksInstall};
      case CLIHookAction::uninstall: return HelpCommand{CLIHelpTopic::hooksUninstall};
    }
  }
  const auto addProvider = [&](HookProvider provider) {
    if (std::find(command.providers.begin(), command.providers.end(), provider) == command.providers.end())
      command.providers.push_back(provider);
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& argument = rest[i];
    if (argument == "--claude") addProvider(HookProvider::claudeCode);
    else if (argument == "--codex") addProvider(HookProvider::codex);
    else if (argument == "--json") command.json = true;
    else if (argument == "--gate-path") {
      if (i + 1 == rest.size()) throw CLIArgumentError::missingValue("--gate-path");
      command.gatePath = rest[++i];
    } else {
      throw CLIArgumentError::invalidOption(argument);
    }
  }
  if (command.providers.empty()) command.providers = {HookProvider::claudeCode, HookProvider::codex};
  return command;
}

CLICommand scan(Arguments arguments) {
  if (hasHelpWord(arguments)) return HelpCommand{CLIHelpTopic::scan};
  ScanCommand command;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--json") {
      command.json = true;
    } else if (argument == "--category") {
      if (i + 1 == arguments.size()) throw CLIArgumentError::missingValue("--category");
      const std::string& value = arguments[++i];
      command.category = fromString<CleanupCategory>(value);
      if (!command.category) throw CLIArgumentError::invalidCategory(value);
    } else {
      throw CLIArgumentError::invalidOption(argument);
    }
  }
  return command;
}

CLICommand clean(Arguments arguments) {
  if (hasHelpWord(arguments)) return HelpCommand{CLIHelpTopic::clean};
  CleanCommand command;
  bool confirmed = false;
  for (const auto& argument : arguments) {
    if (argument == "--yes") confirmed = true;
    else if (argument == "--json") command.json = true;
    else if (argument.starts_with("--")) throw CLIArgumentError::invalidOption(argument);
    else command.paths.push_back(argument);
  }
  if (command.paths.empty()) throw CLIArgumentError::missingPaths();
  if (!confirmed) throw CLIArgumentError::confirmationRequired("move the selected paths to the Trash");
  return command;
}

}  // namespace

CLICommand parse(const std::vector<std::string>& all) {
  if (all.empty()) throw CLIArgumentError::missingCommand();
  const std::string& name = all[0];
  const Arguments arguments = Arguments(all).subspan(1);
  if (name == "help" || name == "--help" || name == "-h") return HelpCommand{CLIHelpTopic::root};
  if (name == "--version") {
    flags(arguments, {});
    return VersionCommand{};
  }
  if (name == "orphans") return orphans(arguments);
  if (name == "hooks") return hooks(arguments);
  if (name == "scan") return scan(arguments);
  if (name == "clean") return clean(arguments);

  // The commands that take only flags.
  const auto topic = fromString<CLIHelpTopic>(name);
  const bool flagOnly = name == "status" || name == "agents" || name == "headroom" || name == "space" || name == "watch";
  if (!topic || !flagOnly) throw CLIArgumentError::invalidCommand(name);
  if (hasHelpWord(arguments)) return HelpCommand{*topic};
  if (name == "status") return StatusCommand{flags(arguments, {"--json"})[0]};
  if (name == "agents") {
    const auto given = flags(arguments, {"--tree", "--json"});
    return AgentsCommand{given[0], given[1]};
  }
  if (name == "headroom") return HeadroomCommand{flags(arguments, {"--json"})[0]};
  if (name == "space") return SpaceCommand{flags(arguments, {"--json"})[0]};
  flags(arguments, {});
  return WatchCommand{};
}

}  // namespace lumereth::CLIArgumentParser
