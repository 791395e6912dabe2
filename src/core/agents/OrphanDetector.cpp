#include "core/agents/OrphanDetector.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "core/common/Saturating.hpp"
#include "core/common/Text.hpp"

namespace lumereth {

namespace {

enum class Pattern { wineService, shellSnapshot, esbuildService, devServer };

/// `command` is the process's first command name and `text` its searchable text, both lower-case.
struct LeftoverRule {
  Pattern pattern;
  bool (*matches)(std::string_view command, std::string_view text);
  std::array<WorkloadTag, 2> workloads;
  std::size_t workloadCount;
  std::string_view reason;
};

constexpr std::array kLeftoverRules{
    LeftoverRule{Pattern::wineService,
                 [](std::string_view command, std::string_view text) {
                   return text.find("c:\\windows\\system32\\services.exe") != std::string_view::npos ||
                          (command == "services.exe" && text.find("wine") != std::string_view::npos);
                 },
                 {WorkloadTag::other}, 1,
                 "This Wine service has no parent and has run longer than the age limit."},
    LeftoverRule{Pattern::shellSnapshot,
                 [](std::string_view command, std::string_view text) {
                   return isOneOf(command, {"zsh", "bash", "sh"}) &&
                          text.find("/.claude/shell-snapshots/") != std::string_view::npos;
                 },
                 {WorkloadTag::other}, 1,
                 "This agent shell has no agent parent and has run longer than the age limit."},
    LeftoverRule{Pattern::esbuildService,
                 [](std::string_view command, std::string_view text) {
                   return command == "esbuild" && text.find("--service") != std::string_view::npos;
                 },
                 {WorkloadTag::jsTooling}, 1,
                 "This build service has no agent parent and has run longer than the age limit."},
    LeftoverRule{Pattern::devServer,
                 [](std::string_view command, std::string_view text) {
                   return isOneOf(command, {"vite", "next-server", "webpack-dev-server", "metro"}) ||
                          (isOneOf(command, {"node", "bun"}) &&
                           containsAny(text, {"/vite", " next dev", "webpack-dev-server", " metro"}));
                 },
                 {WorkloadTag::devServer, WorkloadTag::jsTooling}, 2,
                 "This development server has no agent parent and has run longer than the age limit."},
};

constexpr std::string_view kWineHighCPUReason = "This Wine service has no parent and uses unusually high CPU.";

bool isSystemExecutable(const std::optional<std::string>& path) {
  if (!path) return false;
  for (std::string_view prefix : {"/system/", "/usr/libexec/", "/usr/sbin/"})
    if (startsWithIgnoringASCIICase(*path, prefix)) return true;
  return false;
}

const LeftoverRule* leftoverRule(const ProcessSample& process) {
  const std::vector<std::string> names = agentCommandNames(process);
  const std::string_view command = names.empty() ? std::string_view() : std::string_view(names.front());
  const std::string text = agentSearchableText(process);
  for (const LeftoverRule& rule : kLeftoverRules)
    if (rule.matches(command, text)) return &rule;
  return nullptr;
}

/// The processes that adopt orphans: PID 1, and on Linux the per-user service manager
/// ("systemd --user"), which is a child subreaper: a desktop user's leftovers land there, not at
/// PID 1. No other parent counts, so a helper under a living shell or agent is never a leftover.
std::unordered_set<std::int32_t> adoptingParents(const std::vector<ProcessSample>& processes) {
  std::unordered_set<std::int32_t> adopters{1};
  for (const ProcessSample& process : processes)
    if (process.name == "systemd" && process.pid > 1 &&
        std::find(process.arguments.begin(), process.arguments.end(), "--user") != process.arguments.end())
      adopters.insert(process.pid);
  return adopters;
}

}  // namespace

OrphanDetector::OrphanDetector(double minimumAge) { settings.orphanMinimumAge = minimumAge; }

std::vector<OrphanProcess> OrphanDetector::detect(const std::vector<ProcessSample>& processes, Date now) const {
  const double highCPU = nonNegative(settings.orphanHighCPUPercent);
  const double minimumAge = settings.orphanMinimumAge;
  const std::unordered_set<std::int32_t> adopters = adoptingParents(processes);
  std::optional<std::uint32_t> owner;
  if (controller) owner = controller->ownUserID();
  std::vector<OrphanProcess> leftovers;
  for (const ProcessSample& process : processes) {
    if (!adopters.contains(process.ppid) || isSystemExecutable(process.executablePath)) continue;
    // Another user's process is not ours to offer, even to root; nor is one whose owner is unknown.
    if (owner && process.userID != owner) continue;
    const LeftoverRule* rule = leftoverRule(process);
    if (rule == nullptr) continue;
    const double age = process.startTime ? nonNegative(secondsBetween(*process.startTime, now)) : 0;
    std::string_view reason = rule->reason;
    if (rule->pattern == Pattern::wineService && process.cpuPercent >= highCPU) {
      reason = kWineHighCPUReason;
    } else if (!process.startTime || age < minimumAge) {
      // A negative minimum age never rejects: no age is below it.
      continue;
    }
    // Asked last and only here: it reads a file, and few processes get this far.
    if (controller && controller->isServiceUnit(process.pid)) continue;
    OrphanProcess leftover;
    leftover.process = process;
    leftover.workloads.insert(rule->workloads.begin(), rule->workloads.begin() + rule->workloadCount);
    leftover.age = age;
    leftover.reason = std::string(reason);
    leftovers.push_back(std::move(leftover));
  }
  std::stable_sort(leftovers.begin(), leftovers.end(), [](const OrphanProcess& a, const OrphanProcess& b) {
    if (a.age != b.age) return a.age > b.age;
    return a.process.pid < b.process.pid;
  });
  return leftovers;
}

}  // namespace lumereth
