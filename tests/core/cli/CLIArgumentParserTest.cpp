#include <gtest/gtest.h>

#include <sstream>

#include "core/cli/CLIArgumentParser.hpp"

using namespace lumereth;

namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

struct Parsed {
  const char* line;
  CLICommand expected;
};

struct Rejected {
  const char* line;
  const char* description;
};

}  // namespace

TEST(CLIArgumentParser, ParsesCommandLines) {
  const std::vector<Parsed> cases = {
      {"help status", HelpCommand{CLIHelpTopic::root}},
      {"-h", HelpCommand{CLIHelpTopic::root}},
      {"--version", VersionCommand{}},
      {"status --json --json", StatusCommand{true}},
      {"status", StatusCommand{false}},
      {"status now -h", HelpCommand{CLIHelpTopic::status}},
      {"agents --tree", AgentsCommand{true, false}},
      {"agents --json --tree", AgentsCommand{true, true}},
      {"headroom --json", HeadroomCommand{true}},
      {"space", SpaceCommand{false}},
      {"watch", WatchCommand{}},
      {"watch --bogus --help", HelpCommand{CLIHelpTopic::watch}},
      {"orphans", OrphansCommand{false}},
      {"orphans --json", OrphansCommand{true}},
      {"orphans --json -h", HelpCommand{CLIHelpTopic::orphans}},
      {"orphans stop 123 123 456 --yes", StopOrphansCommand{{123, 456}, false}},
      {"orphans stop --yes +77 --json --yes 0077", StopOrphansCommand{{77}, true}},
      {"orphans stop 1 --force -h", HelpCommand{CLIHelpTopic::orphanStop}},
      {"hooks help", HelpCommand{CLIHelpTopic::hooks}},
      {"hooks -h install", HelpCommand{CLIHelpTopic::hooks}},
      {"hooks uninstall --bogus --help", HelpCommand{CLIHelpTopic::hooksUninstall}},
      {"hooks install", HooksCommand{CLIHookAction::install, {HookProvider::claudeCode, HookProvider::codex}, {}, false}},
      {"hooks install --codex --claude --codex",
       HooksCommand{CLIHookAction::install, {HookProvider::codex, HookProvider::claudeCode}, {}, false}},
      {"hooks status --codex --gate-path /a --gate-path /b --json",
       HooksCommand{CLIHookAction::status, {HookProvider::codex}, "/b", true}},
      {"hooks install --gate-path --json",
       HooksCommand{CLIHookAction::install, {HookProvider::claudeCode, HookProvider::codex}, "--json", false}},
      {"scan", ScanCommand{false, {}}},
      {"scan --category simulators", ScanCommand{false, CleanupCategory::simulators}},
      {"scan --category agents --json --category largeFiles", ScanCommand{true, CleanupCategory::largeFiles}},
      {"scan --category Bogus -h", HelpCommand{CLIHelpTopic::scan}},
      {"clean ~/old -x --yes", CleanCommand{{"~/old", "-x"}, false}},
      {"clean a a --json --yes", CleanCommand{{"a", "a"}, true}},
      {"clean --nope -h", HelpCommand{CLIHelpTopic::clean}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CLIArgumentParser::parse(words(c.line)), c.expected);
  }
}

TEST(CLIArgumentParser, RejectsCommandLinesWithTheUserText) {
  const std::vector<Rejected> cases = {
      {"", "Provide a command."},
      {"--json status", "Unknown command: --json"},
      {"Status", "Unknown command: Status"},
      {"status now", "Unknown option: now"},
      {"watch --json", "Unknown option: --json"},
      {"--version --json", "Unknown option: --json"},
      {"agents --tree --all", "Unknown option: --all"},
      {"orphans list", "Unknown option: list"},
      {"orphans stop 123", "Add --yes to stop the selected orphan processes."},
      {"orphans stop --yes", "Provide at least one orphan process identifier."},
      {"orphans stop --json", "Provide at least one orphan process identifier."},
      {"orphans stop 1 --yes", "Process identifier must be greater than 1: 1"},
      {"orphans stop 0 --yes", "Process identifier must be greater than 1: 0"},
      {"orphans stop -5 --yes", "Process identifier must be greater than 1: -5"},
      {"orphans stop 12a --yes", "Invalid process identifier: 12a"},
      {"orphans stop 2147483648 --yes", "Invalid process identifier: 2147483648"},
      {"orphans stop + --yes", "Invalid process identifier: +"},
      {"orphans stop 5 --force --yes", "Unknown option: --force"},
      // The walk stops at the first bad argument.
      {"orphans stop x 1 --yes", "Invalid process identifier: x"},
      {"hooks", "Provide a subcommand for hooks."},
      {"hooks repair", "Unknown command: hooks repair"},
      {"hooks status --gate-path", "Option requires a value: --gate-path"},
      {"hooks install --all", "Unknown option: --all"},
      {"scan --category Simulators", "Unknown cleanup category: Simulators"},
      {"scan --category", "Option requires a value: --category"},
      {"scan developer", "Unknown option: developer"},
      {"clean --yes", "Provide at least one path to clean."},
      {"clean ~/old", "Add --yes to move the selected paths to the Trash."},
      {"clean ~/old --force --yes", "Unknown option: --force"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      CLIArgumentParser::parse(words(c.line));
      ADD_FAILURE() << "parsed";
    } catch (const CLIArgumentError& error) {
      EXPECT_EQ(error.description(), c.description);
      EXPECT_STREQ(error.what(), c.description);
    }
  }
}

TEST(CLIArgumentParser, ErrorsCarryTheirCase) {
  try {
    CLIArgumentParser::parse(words("orphans stop -5 --yes"));
    FAIL();
  } catch (const CLIArgumentError& error) {
    EXPECT_EQ(error, CLIArgumentError::unsafePID(-5));
    EXPECT_EQ(error.pid(), -5);
  }
}
