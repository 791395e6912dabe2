// The tool's plain terminal text: one rendering per report, the watch screen and the help texts.
// Every report text is a list of lines cut to the terminal width and joined with line feeds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleaner/CleanupExecutor.hpp"
#include "core/cleaner/DiskUsageReport.hpp"
#include "core/cli/CLIArguments.hpp"
#include "core/cli/CLIReports.hpp"
#include "core/models/CleanerResults.hpp"

namespace lumereth::CLIText {

inline constexpr std::size_t maximumWidth = 80;

/// "512 B", "1.5 KB", "3 GB"; steps of 1024 up to TB.
std::string bytes(std::uint64_t n);
/// Rounded to tenths; whole values without a decimal point; negatives and non-finite as 0.
std::string decimal(double x);
std::string cpu(double percent);
/// Ages: "less than 1 minute", "5 minutes", "3 hours", "2 days".
std::string duration(double seconds);
/// The workload labels joined by ", ", or "none".
std::string workloads(const std::vector<WorkloadTag>& tags);

std::string_view label(AgentKind kind);
std::string_view label(WorkloadTag tag);
std::string_view label(PressureLevel pressure);
std::string_view label(Headroom::Limit limit);

/// The first width − 3 characters and "..." when the text is longer than the width (and the
/// width above 3). Characters are Unicode code points, so a cut never splits one.
std::string truncate(std::string_view text, std::size_t width);
/// Every line cut to the maximum width, joined with line feeds, no trailing line feed.
std::string fitted(const std::vector<std::string>& lines);

std::string status(const CLIStatusReport& report);
/// Working directories below `homeDirectory` are shown with "~".
std::string agents(const CLIAgentsReport& report, std::string_view homeDirectory);
std::string orphans(const CLIOrphansReport& report);
std::string headroom(const CLIHeadroomReport& report);
std::string stoppedOrphans(const CLIOrphanStopReport& report);
std::string hooks(const CLIHooksReport& report);
/// One screen of the live view: status, up to 8 sessions and up to 4 orphans.
std::string watch(const CLIStatusReport& status, const CLIAgentsReport& agents, const CLIOrphansReport& orphans);
/// Candidates grouped by category, largest first, each with its size, safety and reason, then the
/// rules' problems. Not cut to the terminal width: a path is only useful whole, to pass to clean.
std::string scan(const CleanupReport& report);
/// One line per path: the path, two spaces, what happened. Not cut, for the same reason.
std::string cleaned(const std::vector<CleanupExecutionResult>& results);
/// The line a running scan keeps on standard error.
std::string scanProgress(std::size_t finishedRules, std::size_t ruleCount, std::uint64_t foundBytes);
/// The disk's size and free space, one line per slice (name, size, a bar scaled to the largest
/// slice, its share of the disk), then the largest items of the home folder.
std::string space(const DiskUsageReport& report, const ui::DiskUsage& usage);
/// The line `space` keeps on standard error while it measures.
std::string spaceProgress(std::size_t measured, std::size_t total);
/// Joined with line feeds but not cut: the scan categories line is wider than a terminal.
std::string help(CLIHelpTopic topic);

}  // namespace lumereth::CLIText
