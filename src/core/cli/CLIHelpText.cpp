// The help texts of CLIText, one per topic.
#include "core/cli/CLIText.hpp"

namespace lumereth::CLIText {

namespace {

std::string categories() {
  std::string text;
  for (const auto category : allCases<CleanupCategory>()) {
    if (!text.empty()) text += ", ";
    text += toString(category);
  }
  return text;
}

std::vector<std::string> hookActionHelp(std::string_view action) {
  return {"Usage: vantiro hooks " + std::string(action) + " [--claude] [--codex]",
          "       [--gate-path PATH] [--json]", "", "Select both providers when no provider option is present."};
}

std::vector<std::string> lines(CLIHelpTopic topic) {
  switch (topic) {
    case CLIHelpTopic::root:
      return {"Usage: vantiro COMMAND [OPTIONS]",
              "",
              "Commands:",
              "  status     Show system capacity and agent counts.",
              "  agents     Show classified agent sessions.",
              "  orphans    Show or stop orphan processes.",
              "  headroom   Show estimated capacity for more agents.",
              "  hooks      Manage Claude Code and Codex hooks.",
              "  watch      Show a live terminal view.",
              "  scan       Find cleanup candidates.",
              "  space      Show home directory disk use.",
              "  clean      Move selected paths to the Trash.",
              "",
              "Run vantiro COMMAND --help for command options.",
              "Run vantiro --version to print the version."};
    case CLIHelpTopic::status:
      return {"Usage: vantiro status [--json]", "", "Sample the system twice and show current capacity."};
    case CLIHelpTopic::agents:
      return {"Usage: vantiro agents [--tree] [--json]", "", "Use --tree to include each session process tree."};
    case CLIHelpTopic::orphans:
      return {"Usage: vantiro orphans [--json]", "       vantiro orphans stop PID... --yes [--json]"};
    case CLIHelpTopic::orphanStop:
      return {"Usage: vantiro orphans stop PID... --yes [--json]", "",
              "Stop only processes that Vantiro currently detects as orphans."};
    case CLIHelpTopic::headroom:
      return {"Usage: vantiro headroom [--json]", "", "Show memory and workload capacity for more agents."};
    case CLIHelpTopic::hooks:
      return {"Usage: vantiro hooks status|install|uninstall [OPTIONS]", "",
              "Run vantiro hooks ACTION --help for action options."};
    case CLIHelpTopic::hooksStatus: return hookActionHelp("status");
    case CLIHelpTopic::hooksInstall: return hookActionHelp("install");
    case CLIHelpTopic::hooksUninstall: return hookActionHelp("uninstall");
    case CLIHelpTopic::watch: return {"Usage: vantiro watch", "", "Refresh one terminal screen every two seconds."};
    case CLIHelpTopic::scan:
      return {"Usage: vantiro scan [--json] [--category CATEGORY]", "", "Categories: " + categories()};
    case CLIHelpTopic::space: return {"Usage: vantiro space [--json]", "", "Show disk use below the home directory."};
    case CLIHelpTopic::clean:
      return {"Usage: vantiro clean PATH... --yes [--json]", "", "Move selected paths to the platform Trash."};
  }
  return {};
}

}  // namespace

// Help is not cut to the terminal width: the list of scan categories is wider than that, and a cut
// would hide the very values the user is looking for.
std::string help(CLIHelpTopic topic) {
  const auto all = lines(topic);
  std::string text;
  for (std::size_t i = 0; i < all.size(); ++i) text += (i == 0 ? "" : "\n") + all[i];
  return text;
}

}  // namespace lumereth::CLIText
