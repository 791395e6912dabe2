#include <gtest/gtest.h>

#include <cmath>

#include "core/cli/CLIText.hpp"

using namespace lumereth;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

CLIAgentRecord agent(std::int32_t pid) {
  CLIAgentRecord a;
  a.id = "pid:" + std::to_string(pid);
  a.kind = AgentKind::codex;
  a.rootPID = pid;
  a.label = "api";
  a.memoryBytes = 1536;
  a.cpuPercent = 3.44;
  return a;
}

CLIOrphanRecord orphan(std::int32_t pid) {
  CLIOrphanRecord o;
  o.pid = pid;
  o.name = "vite";
  o.memoryBytes = 2048;
  return o;
}

}  // namespace

TEST(CLIText, Formats) {
  constexpr std::uint64_t KB = 1024;
  const std::vector<std::pair<std::uint64_t, const char*>> bytes = {
      {0, "0 B"},           {1023, "1023 B"},     {1024, "1 KB"}, {1536, "1.5 KB"}, {3 * KB * KB * KB / 2, "1.5 GB"},
      {5 * KB * KB * KB * KB * KB, "5120 TB"}};
  for (const auto& [n, text] : bytes) EXPECT_EQ(CLIText::bytes(n), text) << n;

  const std::vector<std::pair<double, const char*>> decimals = {
      {0.04, "0"}, {2.25, "2.3"}, {-3, "0"}, {3, "3"}, {2.96, "3"}, {12345.67, "12345.7"}, {NAN, "0"}, {INFINITY, "0"}};
  for (const auto& [x, text] : decimals) EXPECT_EQ(CLIText::decimal(x), text) << x;

  const std::vector<std::pair<double, const char*>> cpu = {
      {0.04, "0%"}, {-7, "0%"}, {3.44, "3.4%"}, {9.94, "9.9%"}, {9.95, "10%"}, {57.4, "57%"}};
  for (const auto& [p, text] : cpu) EXPECT_EQ(CLIText::cpu(p), text) << p;

  const std::vector<std::pair<double, const char*>> durations = {
      {-5, "less than 1 minute"}, {59, "less than 1 minute"}, {60, "1 minutes"},  {3599, "59 minutes"},
      {3 * 3600 + 59 * 60, "3 hours"}, {86400, "1 days"},             {10 * 86400 + 5, "10 days"}};
  for (const auto& [s, text] : durations) EXPECT_EQ(CLIText::duration(s), text) << s;

  EXPECT_EQ(CLIText::workloads({}), "none");
  EXPECT_EQ(CLIText::workloads({WorkloadTag::devServer, WorkloadTag::browserAutomation}), "dev-server, browser-automation");
}

TEST(CLIText, FittedCutsLongLinesToTheTerminalWidth) {
  const std::string eighty(80, 'a');
  const std::string eightyOne(81, 'b');
  EXPECT_EQ(CLIText::fitted({eighty, eightyOne, ""}), eighty + "\n" + std::string(77, 'b') + "...\n");
  EXPECT_EQ(CLIText::truncate("abcdef", 5), "ab...");
  EXPECT_EQ(CLIText::truncate("abcdef", 3), "abcdef");
  // Multi-byte characters count once and are never split.
  EXPECT_EQ(CLIText::truncate("ééééé", 5), "ééééé");
  EXPECT_EQ(CLIText::truncate("éééééé", 5), "éé...");
}

TEST(CLIText, StatusAndHeadroom) {
  const Headroom headroom{-5, 2, 0, Headroom::Limit::cpu, "Room for about 2 more agents (light work only)"};
  const CLIStatusReport status{dateFromSeconds(0),
                               MemoryStats{16ull << 30, 12ull << 30, 1ull << 30, 3ull << 29, 0, 2ull << 30,
                                           PressureLevel::warning, {}},
                               CPUStats{8, 2.46, 57.4},
                               headroom,
                               3,
                               1};
  EXPECT_EQ(CLIText::status(status),
            "Memory: 12 GB used | 1 GB compressed\n"
            "Available: 1.5 GB | Pressure: warning\n"
            "Swap: 0 B used of 2 GB\n"
            "CPU: 57% | Load: 2.5 on 8 cores\n"
            "Headroom: Room for about 2 more agents (light work only)\n"
            "Agents: 3 sessions | Orphans: 1");
  EXPECT_EQ(CLIText::headroom({dateFromSeconds(0), headroom}),
            "Headroom\nUsable memory: 0 B\nAdditional light agents: 2\nAdditional heavy agents: 0\n"
            "Limiting factor: cpu\nRoom for about 2 more agents (light work only)");
}

TEST(CLIText, AgentsShowHostDirectoryAndIndentedTree) {
  EXPECT_EQ(CLIText::agents({dateFromSeconds(0), {}}, "/Users/u"), "No agent sessions found.");

  auto first = agent(10);
  first.workingDirectory = "/Users/u/src/app";
  first.host = "Ghostty";
  first.workloads = {WorkloadTag::devServer};
  CLIProcessRecord p{11, 10, 0, "node", {}, {}, 0, 1024, 0, {}};
  auto deep = p;
  deep.depth = 10;
  auto deeper = p;
  deeper.depth = 40;
  first.processes = std::vector{p, deep, deeper};
  auto second = agent(20);
  second.workingDirectory = "/Users/ux";

  EXPECT_EQ(linesOf(CLIText::agents({dateFromSeconds(0), {first, second}}, "/Users/u/")),
            (std::vector<std::string>{"Agent sessions: 2",
                                      "",
                                      "10  codex  api  Ghostty",
                                      "  Memory: 1.5 KB | CPU: 3.4%",
                                      "  Workloads: dev-server",
                                      "  Directory: ~/src/app",
                                      "  Processes:",
                                      "    11 node | 1 KB | 0%",
                                      std::string(24, ' ') + "11 node | 1 KB | 0%",
                                      std::string(24, ' ') + "11 node | 1 KB | 0%",
                                      "",
                                      "20  codex  api  Unknown host",
                                      "  Memory: 1.5 KB | CPU: 3.4%",
                                      "  Workloads: none",
                                      "  Directory: /Users/ux"}));
}

TEST(CLIText, OrphansStopsAndHooks) {
  EXPECT_EQ(CLIText::orphans({dateFromSeconds(0), {}}), "No orphan processes found.");
  auto o = orphan(42);
  o.cpuPercent = 12;
  o.ageSeconds = 7300;
  o.reason = "Its agent exited";
  o.workloads = {WorkloadTag::devServer};
  EXPECT_EQ(CLIText::orphans({dateFromSeconds(0), {o}}),
            "Orphan processes: 1\n\n42  vite  2 KB  12%\n  Age: 2 hours | Workloads: dev-server\n  Its agent exited");

  EXPECT_EQ(CLIText::stoppedOrphans({dateFromSeconds(0), 5, {}}), "");
  EXPECT_EQ(CLIText::stoppedOrphans({dateFromSeconds(0), 5, {{42, "stopped", "Stopped vite.", true}, {43, "failed", "Gone.", false}}}),
            "42  stopped  Stopped vite.\n43  failed  Gone.");

  const CLIHooksReport hooks{"install",
                             "/opt/vantiro-gate",
                             {{"claude-code", "installed", "/h/.claude/settings.json", true, "/h/b.json", "Restart it.", {}},
                              {"codex", "missing", "/h/.codex/hooks.json", {}, {}, {}, {}}},
                             "Trust the hook."};
  EXPECT_EQ(CLIText::hooks(hooks),
            "Hook install\nGate: /opt/vantiro-gate\n\n"
            "claude-code: installed\n  Configuration: /h/.claude/settings.json\n  Changed: yes\n  Backup: /h/b.json\n"
            "  Restart it.\n\n"
            "codex: missing\n  Configuration: /h/.codex/hooks.json\n\n"
            "Codex trust: Trust the hook.");
}

TEST(CLIText, CodexTrustLineSitsUnderTheCodexRecordUncut) {
  const struct {
    const char* trust;
    const char* line;
  } cases[] = {
      {"trusted", "  Codex trust: trusted"},
      {"untrusted", "  Codex trust: not trusted yet. Start Codex, type /hooks and trust the Vantiro hook."},
      {"unknown", "  Codex trust: not trusted yet. Start Codex, type /hooks and trust the Vantiro hook."},
      {"changed",
       "  Codex trust: the hook changed since you trusted it. Start Codex, type /hooks and trust it again."},
  };
  for (const auto& c : cases) {
    const CLIHooksReport report{"status",
                                "/g",
                                {{"codex", "installed", "/h/.codex/hooks.json", {}, {}, {}, c.trust},
                                 {"claude-code", "installed", "/h/.claude/settings.json", {}, {}, {}, {}}},
                                {}};
    EXPECT_EQ(CLIText::hooks(report), std::string("Hook status\nGate: /g\n\ncodex: installed\n"
                                                  "  Configuration: /h/.codex/hooks.json\n") +
                                          c.line + "\n\nclaude-code: installed\n  Configuration: /h/.claude/settings.json")
        << c.trust;
  }
}

TEST(CLIText, WatchShowsAtMostEightSessionsAndFourOrphans) {
  CLIStatusReport status{};
  status.headroom.summary = "Plenty";
  std::vector<CLIAgentRecord> sessions;
  for (int i = 0; i < 10; ++i) sessions.push_back(agent(100 + i));
  std::vector<CLIOrphanRecord> orphans;
  for (int i = 0; i < 5; ++i) orphans.push_back(orphan(200 + i));

  const auto lines = linesOf(CLIText::watch(status, {dateFromSeconds(0), sessions}, {dateFromSeconds(0), orphans}));
  ASSERT_EQ(lines.size(), 6u + 2 + 9 + 2 + 5 + 2);
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "Active agents");
  EXPECT_EQ(lines[8], "  100 codex api | 1.5 KB | 3.4%");
  EXPECT_EQ(lines[15], "  107 codex api | 1.5 KB | 3.4%");
  EXPECT_EQ(lines[16], "  ...and 2 more");
  EXPECT_EQ(lines[18], "Orphans");
  EXPECT_EQ(lines[19], "  200 vite | 2 KB | 0%");
  EXPECT_EQ(lines[23], "  ...and 1 more");
  EXPECT_EQ(lines.back(), "Refresh: 2 seconds | Press Ctrl-C to exit");

  const auto empty = linesOf(CLIText::watch(status, {}, {}));
  EXPECT_EQ(empty[8], "  None");
  EXPECT_EQ(empty[11], "  None");
}

TEST(CLIText, HelpTexts) {
  const auto root = linesOf(CLIText::help(CLIHelpTopic::root));
  ASSERT_EQ(root.size(), 15u);
  EXPECT_EQ(root[0], "Usage: vantiro COMMAND [OPTIONS]");
  EXPECT_EQ(root[3], "  status     Show system capacity and agent counts.");
  EXPECT_EQ(root[11], "  clean      Move selected paths to the Trash.");
  EXPECT_EQ(root[13], "Run vantiro COMMAND --help for command options.");
  EXPECT_EQ(root[14], "Run vantiro --version to print the version.");
  EXPECT_EQ(CLIText::help(CLIHelpTopic::hooksUninstall),
            "Usage: vantiro hooks uninstall [--claude] [--codex]\n       [--gate-path PATH] [--json]\n\n"
            "Select both providers when no provider option is present.");
  EXPECT_EQ(CLIText::help(CLIHelpTopic::orphans),
            "Usage: vantiro orphans [--json]\n       vantiro orphans stop PID... --yes [--json]");
  EXPECT_EQ(linesOf(CLIText::help(CLIHelpTopic::scan)).back(),
            "Categories: developer, agents, packageCaches, toolCaches, simulators, projects, system, leftovers, "
            "largeFiles");
  EXPECT_EQ(CLIText::help(CLIHelpTopic::clean),
            "Usage: vantiro clean PATH... --yes [--json]\n\nMove selected paths to the platform Trash.");
}
