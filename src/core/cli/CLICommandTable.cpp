#include "core/cli/CLICommandTable.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/cli/CLISuggestions.hpp"

namespace lumereth {

namespace {

// Option and operand checks. Each throws the error the user sees for a value it refuses.

/// The raw names of an enumeration's cases: the values an option or operand of that kind takes.
template <class E>
std::vector<std::string> caseNames() {
  std::vector<std::string> values;
  for (const auto value : allCases<E>()) values.emplace_back(toString(value));
  return values;
}

/// Refuses a value that names no case of E, with the error `refused` makes and the names that
/// are close to it.
template <class E, CLIArgumentError (*refused)(std::string)>
void checkCase(std::string_view value) {
  if (fromString<E>(value)) return;
  const std::vector<std::string> known = caseNames<E>();
  throw refused(std::string(value)).withSuggestions(CLISuggestions::closest(value, {known.begin(), known.end()}));
}

constexpr auto categoryValues = caseNames<CleanupCategory>;
constexpr auto checkCategory = checkCase<CleanupCategory, CLIArgumentError::invalidCategory>;
constexpr auto shellValues = caseNames<CLIShell>;
constexpr auto checkShell = checkCase<CLIShell, CLIArgumentError::invalidShell>;

void checkDuration(std::string_view value) {
  if (!CLICommandTable::parseDuration(value)) throw CLIArgumentError::invalidDuration(std::string(value));
}

/// A decimal 32-bit id: optional sign, digits only, in range, above 1.
std::int32_t parsePID(std::string_view text) {
  std::string_view digits = text;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  const bool allDigits =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::int64_t magnitude = 0;
  if (allDigits) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) throw CLIArgumentError::invalidPID(std::string(text));
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (!allDigits || value > INT32_MAX || value < INT32_MIN) throw CLIArgumentError::invalidPID(std::string(text));
  const auto pid = static_cast<std::int32_t>(value);
  if (pid < 2) throw CLIArgumentError::unsafePID(pid);
  return pid;
}

void checkPID(std::string_view text) { parsePID(text); }

// The rows. Options shared by several commands are named once.

constexpr CLIOption kJSON{"--json", "", "", "Write the report as JSON."};
constexpr CLIOption kYes{"--yes", "", "", "Confirm: without it nothing happens.", true};

constexpr CLIOption kJSONOnly[] = {kJSON};
constexpr CLIOption kAgentsOptions[] = {{"--tree", "", "", "Include each session's process tree."}, kJSON};
constexpr CLIOption kStopOptions[] = {kYes, kJSON};
constexpr CLIOption kHookOptions[] = {
    {"--claude", "", "", "Claude Code's hooks."},
    {"--codex", "", "", "Codex's hooks."},
    {"--gemini", "", "", "Gemini CLI's hooks."},
    {"--copilot", "", "", "Copilot CLI's hooks."},
    {"--opencode", "", "", "opencode's plugin."},
    {"--qwen", "", "", "Qwen Code's hooks."},
    {"--pi", "", "", "pi's extension."},
    {"--cursor", "", "", "Cursor's hooks."},
    {"--gate-path", "", "PATH", "The gate the hooks run (default: the one beside this tool)."},
    kJSON,
};
constexpr CLIOption kScanOptions[] = {
    kJSON,
    {"--category", "", "CATEGORY", "Only this category.", false, checkCategory, categoryValues},
};
constexpr CLIOption kCleanOptions[] = {
    kYes,
    {"--dry-run", "", "", "Show what would move and the total; move nothing."},
    {"--empty-trash", "", "", "Empty the Trash: its items are deleted for good."},
    {"--verbose", "", "", "Say on standard error each item moved, deleted or left where it is."},
    kJSON,
};
constexpr CLIOption kPauseOptions[] = {
    {"--for", "", "DURATION", "Hold again on its own after DURATION (30s, 10m, 2h, 1d).", false, checkDuration},
    kJSON,
};

constexpr std::string_view kSessionHelp =
    "The id vantiro agents shows (pid:1234), one of the session's process ids, or its label or the start of it.";
constexpr CLIOperand kSession[] = {{"SESSION", kSessionHelp, false, false, nullptr, CLIArgumentError::missingSession}};
constexpr CLIOperand kPIDs[] = {{"PID", "A process id that vantiro orphans lists.", true, false, checkPID,
                                 CLIArgumentError::missingPIDs}};
constexpr CLIOperand kProjectFolders[] = {
    {"PATH", "A folder to look for projects in, instead of the usual project folders.", true, true}};
constexpr CLIOperand kMeasuredFolder[] = {{"PATH", "A folder to measure instead of the home folder.", false, true}};
// Optional only with --empty-trash; the builder says so.
constexpr CLIOperand kPaths[] = {{"PATH", "A file or folder, usually one that vantiro scan offered.", true, true}};

constexpr CLIOperand kShell[] = {{"SHELL", "The shell that loads the script.", false, false, checkShell,
                                  CLIArgumentError::missingShell, shellValues}};

// Each command's help lines; a command with none has `kNoText`.
constexpr std::string_view kStatusText[] = {
    "Shows the running app's view: whether it holds agents or is paused, and how many wait.",
    "Without the app, samples this computer twice and shows what it finds."};
constexpr std::string_view kAgentsText[] = {
    "With the app running, each session shows whether it runs or waits, and why.",
    "Use --tree to include each session's process tree."};
constexpr std::string_view kHeadroomText[] = {"Show memory and workload capacity for more agents."};
constexpr std::string_view kWatchText[] = {"Refresh one terminal screen every two seconds."};
constexpr std::string_view kHoldText[] = {
    "The running app holds the session at its next safe point until you allow or clear it."};
constexpr std::string_view kAllowText[] = {
    "The running app lets the session run, even while memory is short, until you clear it."};
constexpr std::string_view kClearText[] = {
    "Forgets your hold or allow: the running app decides again when to hold the session."};
constexpr std::string_view kPauseText[] = {
    "The running app lets every agent run until you resume it, or until DURATION has passed."};
constexpr std::string_view kResumeText[] = {"The running app holds agents again when memory runs short."};
constexpr std::span<const std::string_view> kNoText{};
constexpr std::string_view kStopText[] = {"Stop only processes that Vantiro currently detects as orphans."};
constexpr std::string_view kHooksText[] = {"Run vantiro hooks ACTION --help for action options."};
constexpr std::string_view kHookActionText[] = {
    "Without an agent option: Claude Code, Codex, and every other agent whose",
    "configuration folder exists."};
constexpr std::string_view kScanText[] = {
    "With PATH, projects are looked for in those folders only; caches and the",
    "other places in the home folder are still checked unless --category",
    "narrows the scan."};
constexpr std::string_view kSpaceText[] = {
    "Show disk use below the home directory, or below PATH, and how full its",
    "disk is: size, used and free as df counts them."};
constexpr std::string_view kCleanText[] = {
    "Move selected paths to the platform Trash, from where they can be put back.",
    "Never moves /, the home folder or a folder that holds it, a mount point, the Trash or Vantiro's own files.",
    "Use --empty-trash to empty the Trash itself, and --dry-run to see first what would happen."};
constexpr std::string_view kCompletionsText[] = {
    "Print a script that completes vantiro's commands, options and values in SHELL.",
    "The package and make install put one where each shell looks; to load it by hand in bash,",
    "add source <(vantiro completions bash) to ~/.bashrc."};

// Builders: from the words to the command, for what the rows cannot say themselves.

CLICommand buildStatus(const CLIWords& w) { return StatusCommand{w.has("--json")}; }
CLICommand buildAgents(const CLIWords& w) { return AgentsCommand{w.has("--tree"), w.has("--json")}; }
CLICommand buildHeadroom(const CLIWords& w) { return HeadroomCommand{w.has("--json")}; }
CLICommand buildWatch(const CLIWords&) { return WatchCommand{}; }
CLICommand buildHold(const CLIWords& w) { return SessionCommand{CLISessionAction::hold, w.operands.at(0), w.has("--json")}; }
CLICommand buildAllow(const CLIWords& w) { return SessionCommand{CLISessionAction::allow, w.operands.at(0), w.has("--json")}; }
CLICommand buildClear(const CLIWords& w) { return SessionCommand{CLISessionAction::clear, w.operands.at(0), w.has("--json")}; }
CLICommand buildPause(const CLIWords& w) {
  const auto duration = w.value("--for");
  return PauseCommand{duration ? CLICommandTable::parseDuration(*duration) : std::nullopt, w.has("--json")};
}
CLICommand buildResume(const CLIWords& w) { return ResumeCommand{w.has("--json")}; }
CLICommand buildOrphans(const CLIWords& w) { return OrphansCommand{w.has("--json")}; }
CLICommand buildStopOrphans(const CLIWords& w) {
  StopOrphansCommand command{{}, w.has("--json")};
  for (const auto& operand : w.operands)
    if (const std::int32_t pid = parsePID(operand);
        std::find(command.pids.begin(), command.pids.end(), pid) == command.pids.end())
      command.pids.push_back(pid);
  return command;
}

/// Providers in the order their options were given, each once; none when none was, which the
/// runner reads as every agent set up on this computer.
HooksCommand hooksCommand(CLIHookAction action, const CLIWords& w) {
  constexpr std::pair<std::string_view, HookProvider> kProviderOptions[] = {
      {"--claude", HookProvider::claudeCode}, {"--codex", HookProvider::codex},   {"--gemini", HookProvider::gemini},
      {"--copilot", HookProvider::copilot},   {"--opencode", HookProvider::opencode}, {"--qwen", HookProvider::qwen},
      {"--pi", HookProvider::pi},             {"--cursor", HookProvider::cursor},
  };
  HooksCommand command{action, {}, w.value("--gate-path"), w.has("--json")};
  for (const auto& [option, value] : w.options)
    for (const auto& [name, provider] : kProviderOptions)
      if (option == name && std::find(command.providers.begin(), command.providers.end(), provider) ==
                                command.providers.end())
        command.providers.push_back(provider);
  static_assert(std::size(kProviderOptions) == EnumTable<HookProvider>::cases.size(), "an option for every agent");
  return command;
}
CLICommand buildHooksStatus(const CLIWords& w) { return hooksCommand(CLIHookAction::status, w); }
CLICommand buildHooksInstall(const CLIWords& w) { return hooksCommand(CLIHookAction::install, w); }
CLICommand buildHooksUninstall(const CLIWords& w) { return hooksCommand(CLIHookAction::uninstall, w); }
CLICommand buildScan(const CLIWords& w) {
  const auto category = w.value("--category");
  return ScanCommand{w.has("--json"), category ? fromString<CleanupCategory>(*category) : std::nullopt, w.operands};
}
CLICommand buildSpace(const CLIWords& w) {
  return SpaceCommand{w.has("--json"), w.operands.empty() ? std::nullopt : std::optional(w.operands.front())};
}
CLICommand buildClean(const CLIWords& w) {
  const bool emptyTrash = w.has("--empty-trash");
  if (w.operands.empty() && !emptyTrash) throw CLIArgumentError::missingPaths();
  if (w.operands.empty() && !w.has("--yes") && !w.has("--dry-run"))
    throw CLIArgumentError::confirmationRequired("empty the Trash");
  return CleanCommand{w.operands, w.has("--json"), w.has("--dry-run"), emptyTrash, w.has("--verbose")};
}
CLICommand buildCompletions(const CLIWords& w) { return CompletionsCommand{*fromString<CLIShell>(w.operands.at(0))}; }

using T = CLIHelpTopic;
constexpr std::span<const CLIOperand> kNoOperands{};
constexpr std::span<const CLIOption> kNoOwnOptions{};

// The table. The root help lists the top-level rows in this order.
constexpr CLICommandSpec kCommands[] = {
    {T::status, "status", "Show memory, CPU and agent counts.", kNoOperands, kJSONOnly, kStatusText, buildStatus},
    {T::agents, "agents", "Show agent sessions and whether they wait.", kNoOperands, kAgentsOptions, kAgentsText,
     buildAgents},
    {T::headroom, "headroom", "Show estimated capacity for more agents.", kNoOperands, kJSONOnly,
     kHeadroomText, buildHeadroom},
    {T::watch, "watch", "Show a live terminal view.", kNoOperands, kNoOwnOptions, kWatchText, buildWatch},
    {T::hold, "hold", "Hold an agent session at its next safe point.", kSession, kJSONOnly, kHoldText,
     buildHold},
    {T::allow, "allow", "Let an agent session run, even when memory is short.", kSession, kJSONOnly,
     kAllowText, buildAllow},
    {T::clear, "clear", "Let Vantiro decide again when to hold a session.", kSession, kJSONOnly, kClearText,
     buildClear},
    {T::pause, "pause", "Stop holding agents, for a while or until resumed.", kNoOperands, kPauseOptions,
     kPauseText, buildPause},
    {T::resume, "resume", "Hold agents again when memory runs short.", kNoOperands, kJSONOnly, kResumeText,
     buildResume},
    {T::orphans, "orphans", "Show or stop orphan processes.", kNoOperands, kJSONOnly, kNoText, buildOrphans},
    {T::orphanStop, "orphans stop", "Stop orphan processes.", kPIDs, kStopOptions, kStopText,
     buildStopOrphans, "stop the selected orphan processes"},
    {T::hooks, "hooks", "Manage the hooks of every supported agent.", kNoOperands, kNoOwnOptions, kHooksText},
    {T::hooksStatus, "hooks status", "Show whether the hooks are installed.", kNoOperands, kHookOptions,
     kHookActionText, buildHooksStatus},
    {T::hooksInstall, "hooks install", "Install the hooks.", kNoOperands, kHookOptions, kHookActionText,
     buildHooksInstall},
    {T::hooksUninstall, "hooks uninstall", "Remove the hooks.", kNoOperands, kHookOptions, kHookActionText,
     buildHooksUninstall},
    {T::scan, "scan", "Find cleanup candidates.", kProjectFolders, kScanOptions, kScanText, buildScan},
    {T::space, "space", "Show home directory disk use.", kMeasuredFolder, kJSONOnly, kSpaceText, buildSpace},
    {T::clean, "clean", "Move selected paths to the Trash.", kPaths, kCleanOptions, kCleanText, buildClean,
     "move the selected paths to the Trash", "--dry-run"},
    {T::completions, "completions", "Print a shell completion script.", kShell, kNoOwnOptions,
     kCompletionsText, buildCompletions},
};

constexpr CLIOption kCommonOptions[] = {{"--help", "-h", "", "Show this help."}};
constexpr CLIOption kGlobalOptions[] = {
    {"--help", "-h", "", "Show this help; vantiro help COMMAND shows a command's."},
    {"--version", "-V", "", "Print the version."},
};

// Every topic has exactly one row.
static_assert(std::size(kCommands) + 1 == EnumTable<CLIHelpTopic>::cases.size());

}  // namespace

bool CLIWords::has(std::string_view option) const {
  return std::any_of(options.begin(), options.end(), [&](const auto& entry) { return entry.first == option; });
}

std::optional<std::string> CLIWords::value(std::string_view option) const {
  for (auto it = options.rbegin(); it != options.rend(); ++it)
    if (it->first == option) return it->second;
  return std::nullopt;
}

std::string_view CLICommandSpec::word() const {
  const auto space = name.rfind(' ');
  return space == std::string_view::npos ? name : name.substr(space + 1);
}

namespace CLICommandTable {

std::span<const CLICommandSpec> commands() { return kCommands; }
std::span<const CLIOption> commonOptions() { return kCommonOptions; }
std::span<const CLIOption> globalOptions() { return kGlobalOptions; }

const CLICommandSpec& command(CLIHelpTopic topic) {
  for (const CLICommandSpec& spec : kCommands)
    if (spec.topic == topic) return spec;
  throw std::out_of_range("no command for the help topic " + std::string(toString(topic)));
}

std::vector<const CLICommandSpec*> children(const CLICommandSpec* parent) {
  std::vector<const CLICommandSpec*> found;
  for (const CLICommandSpec& spec : kCommands) {
    const auto space = spec.name.rfind(' ');
    const std::string_view parentName = space == std::string_view::npos ? std::string_view() : spec.name.substr(0, space);
    if (parent ? parentName == parent->name : space == std::string_view::npos) found.push_back(&spec);
  }
  return found;
}

std::vector<std::string> usagePieces(const CLICommandSpec& command) {
  std::vector<std::string> pieces{std::string(command.name)};
  if (command.isGroup()) {
    std::string actions;
    for (const CLICommandSpec* child : CLICommandTable::children(&command))
      actions += (actions.empty() ? "" : "|") + std::string(child->word());
    pieces.push_back(actions);
    pieces.emplace_back("[OPTIONS]");
    return pieces;
  }
  for (const CLIOperand& operand : command.operands) {
    const std::string name = std::string(operand.name) + (operand.repeated ? "..." : "");
    pieces.push_back(operand.optional ? "[" + name + "]" : name);
  }
  for (const CLIOption& option : command.options) {
    std::string word(option.name);
    if (option.takesValue()) word += " " + std::string(option.valueName);
    pieces.push_back(option.required ? word : "[" + word + "]");
  }
  return pieces;
}

std::vector<std::string> usage(const CLICommandSpec& command) {
  constexpr std::size_t kWidth = 80;
  // A continued line starts under the command's name.
  const std::string indent(6, ' ');
  std::vector<std::string> lines{"Usage: vantiro"};
  for (const std::string& piece : usagePieces(command)) {
    if (lines.back().size() + 1 + piece.size() > kWidth && lines.back() != indent) lines.push_back(indent);
    lines.back() += " " + piece;
  }
  return lines;
}

std::optional<double> parseDuration(std::string_view text) {
  constexpr double kLongest = 365 * 86400.0;
  double total = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const bool first = rest.size() == text.size();
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || !std::isfinite(value) || value < 0) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (rest.empty()) {
      // A number without a unit counts seconds, but only on its own: "1h30" is a typo, not 1h30s.
      if (!first) return std::nullopt;
      total = value;
      break;
    }
    double unit = 0;
    switch (rest.front()) {
      case 's': unit = 1; break;
      case 'm': unit = 60; break;
      case 'h': unit = 3600; break;
      case 'd': unit = 86400; break;
      default: return std::nullopt;
    }
    rest.remove_prefix(1);
    total += value * unit;
  }
  if (!(total > 0) || total > kLongest) return std::nullopt;
  return total;
}

}  // namespace CLICommandTable

}  // namespace lumereth
