/*
 * Finds agent leftovers on disk. The data rule lists Codex day folders dated by their
 * year/month/day names, or by modification time when the names are not numbers, plus old archived
 * sessions and Claude's VM bundle folder. The worktree rule gathers worktree folders under the
 * home folder and known repositories, and lists each Git root found there once. It marks a root
 * review when fully pushed and risky otherwise, explaining why with `worktreeReason`.
 */
#include "core/cleaner/AgentRules.hpp"

#include <charconv>
#include <chrono>
#include <set>

#include "core/cleaner/CleanupPaths.hpp"
#include "core/cleaner/RuleSupport.hpp"

namespace lumereth {

namespace {

std::optional<long long> decimal(std::string_view text) {
  // `from_chars` rejects a leading '+', so it is dropped first: "+05" reads as 5, while "-3" is
  // parsed as a negative number.
  if (text.starts_with('+')) text.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, overflow, and trailing characters such as "12a" all give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// Session folders live at most this deep below a worktree folder.
constexpr int worktreeDepth = 4;

}  // namespace

std::optional<Date> codexSessionDate(std::string_view year, std::string_view month, std::string_view day) {
  const auto y = decimal(year), m = decimal(month), d = decimal(day);
  // Far-out numbers would overflow the calendar's fields; no real folder names a year like that.
  if (!y || !m || !d || *y < -20000 || *y > 20000 || *m < -120000 || *m > 120000 || *d < -100000000 ||
      *d > 100000000)
    return std::nullopt;
  // Out-of-range months and days roll over, as the calendar does with such components.
  using namespace std::chrono;
  // Counts months from year zero so months outside 1–12 carry into the year: year 2024 with month
  // 13 gives 24300 months, which is January 2025.
  const long long months = *y * 12 + (*m - 1);
  // Floors the division for negative counts: months = -1 gives wholeYears = -1 and month index 12,
  // December of year -1.
  const long long wholeYears = months >= 0 ? months / 12 : -((-months + 11) / 12);
  const year_month_day first{std::chrono::year(static_cast<int>(wholeYears)),
                             std::chrono::month(static_cast<unsigned>(months - wholeYears * 12 + 1)),
                             std::chrono::day(1)};
  // Days are added to the 1st, so day 0 becomes the last day of the previous month and day 32 runs
  // into the next one.
  const sys_days midnight = sys_days(first) + days(*d - 1);
  return dateFromSeconds(static_cast<double>(duration_cast<seconds>(midnight.time_since_epoch()).count()));
}

std::string worktreeReason(const GitStatus& status) {
  // Only a repository with a remote and no dirty files, unpushed commits or stashes gets the
  // reassuring reason.
  if (status.isRepository && status.hasRemote && status.dirtyFileCount == 0 && status.unpushedCommitCount == 0 &&
      status.stashCount == 0)
    return "This agent worktree is clean, has a remote, and has no unpushed commits or stashes.";
  std::vector<std::string> parts;
  if (!status.hasRemote) parts.emplace_back("no remote");
  if (status.dirtyFileCount > 0) parts.push_back(std::to_string(status.dirtyFileCount) + " changed or local files");
  if (status.unpushedCommitCount > 0) parts.push_back(std::to_string(status.unpushedCommitCount) + " unpushed commits");
  if (status.stashCount > 0) parts.push_back(std::to_string(status.stashCount) + " stashes");
  // A detached HEAD is named as a risk even when every count is zero.
  if (!status.currentBranch) parts.emplace_back("detached HEAD");
  std::string reason = "This agent worktree can contain unique work: ";
  // Joins the parts with commas: no remote and 2 stashes gives "no remote, 2 stashes".
  for (std::size_t i = 0; i < parts.size(); ++i) reason += (i ? ", " : "") + parts[i];
  return reason + ".";
}

AgentDataRule::AgentDataRule(CleanerSettings settings)
    : NamedRule("agents.data", "Agent data", CleanupCategory::agents), settings_(settings) {}

std::vector<CleanupCandidate> AgentDataRule::scan(const CleanupContext& context) const {
  const std::int64_t days = settings_.codexSessionStaleDays;
  const Date limit = cutoff(context, days);
  std::vector<CleanupCandidate> out;

  const std::filesystem::path sessions = context.homeDirectory / ".codex/sessions";
  if (context.fileSystem->exists(sessions))
    for (const FileInfo& year : listFolders(context, sessions))
      for (const FileInfo& month : listFolders(context, year.url))
        for (const FileInfo& day : listFolders(context, month.url)) {
          context.checkCancellation();
          // Names that are not decimal numbers, or make no date, fall back to the day folder's
          // modification time.
          std::optional<Date> date = codexSessionDate(entryName(year), entryName(month), entryName(day));
          if (!date) date = day.modified;
          // Without any date the folder is skipped; a date equal to the limit is also kept back,
          // since only strictly older folders are offered.
          if (!date || !(*date < limit)) continue;
          out.push_back(candidate(day.url, measure(context, day.url), date, CleanupSafety::review,
                                  "These Codex sessions are at least " + std::to_string(days) + " days old.",
                                  "These session histories cannot be recreated."));
        }

  const std::filesystem::path archived = context.homeDirectory / ".codex/archived_sessions";
  if (context.fileSystem->exists(archived))
    for (const FileInfo& entry : list(context, archived)) {
      // Symlinks and entries without a modification time are never offered.
      if (entry.isSymlink || !entry.modified || !(*entry.modified < limit)) continue;
      out.push_back(candidate(entry.url, measure(context, entry.url), entry.modified, CleanupSafety::review,
                              "This archived Codex session is at least " + std::to_string(days) + " days old.",
                              "This archived session cannot be recreated."));
    }

  const std::filesystem::path bundles = context.homeDirectory / "Library/Application Support/Claude/vm_bundles";
  // The bundle folder is offered whatever its age, but not when it is missing or a symlink.
  if (const auto info = context.fileSystem->info(bundles); info && !info->isSymlink)
    out.push_back(candidate(bundles, measure(context, bundles), info->modified, CleanupSafety::review,
                            "Claude stores virtual machine bundles here. Review them before removal.",
                            "Claude downloads or creates a new virtual machine bundle when needed."));
  return out;
}

AgentWorktreeRule::AgentWorktreeRule() : NamedRule("agents.worktrees", "Agent worktrees", CleanupCategory::agents) {}

std::vector<CleanupCandidate> AgentWorktreeRule::scan(const CleanupContext& context) const {
  FileSystemProbe& fileSystem = *context.fileSystem;
  std::vector<std::filesystem::path> folders;
  const auto addIfPresent = [&](const std::filesystem::path& folder) {
    if (fileSystem.exists(folder)) folders.push_back(folder);
  };
  addIfPresent(context.homeDirectory / ".codex/worktrees");
  addIfPresent(context.homeDirectory / ".claude/worktrees");
  for (const auto& repository : RuleSupport::projectInventory(context).repositories)
    for (const char* inside : {".worktrees", ".claude/worktrees", ".codex/worktrees"}) addIfPresent(repository / inside);

  std::set<std::string> seen;
  std::vector<CleanupCandidate> out;
  // Looks for Git roots at most `worktreeDepth` levels below each folder, honouring the stop
  // signal.
  for (const auto& worktree : RuleSupport::repositoryRoots(folders, fileSystem, worktreeDepth, context.stop)) {
    // A worktree reached through more than one folder is listed once, compared by standardized
    // path.
    if (!seen.insert(CleanupPaths::standardized(worktree)).second) continue;
    context.checkCancellation();
    const GitStatus status = context.git->status(worktree);
    const CleanupSafety safety = status.isFullyPushed() ? CleanupSafety::review : CleanupSafety::risky;
    const std::optional<FileInfo> info = fileSystem.info(worktree);
    out.push_back(candidate(worktree, measure(context, worktree), info ? info->modified : std::nullopt, safety,
                            worktreeReason(status), "Create another Git worktree from the remote branch."));
  }
  return out;
}

}  // namespace lumereth
