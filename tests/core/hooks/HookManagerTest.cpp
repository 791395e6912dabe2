#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <set>

#include "core/hooks/HookManager.hpp"
#include "core/models/ActionError.hpp"
#include "core/ui/HookStatusText.hpp"
#include "support/TempDir.hpp"
#include "support/Thrown.hpp"

using namespace lumereth;
using ui::HookState;
using vantiro_test::readFile;
using vantiro_test::TempDir;
namespace fs = std::filesystem;

namespace {

const Date now = dateFromSeconds(1772352930);
const fs::path gate = "/opt/vantiro/bin/vantiro-gate";

std::string actionError(const std::function<void()>& action) {
  const auto error = vantiro_test::thrown<ui::ActionError>(action);
  return error ? error->message() : "";
}

TEST(GateHelperLocator, TakesTheFirstExecutableCandidateAndSpotsATranslocatedOne) {
  const fs::path bundle = "/Applications/Vantiro.app";
  const fs::path executable = "/Applications/Vantiro.app/Contents/MacOS/vantiro-app";
  const std::vector<fs::path> installFolders{"relative/bin", "/build/out", "/usr/local/bin", "/usr/bin"};
  struct Case {
    const char* name;
    GateSearch search;
    std::set<std::string> executables;
    GateHelperLocation expected;
  };
  const Case cases[] = {
      {"bundle helper first", {bundle, executable},
       {"/Applications/Vantiro.app/Contents/Helpers/vantiro-gate", "/Applications/Vantiro.app/Contents/MacOS/vantiro-gate"},
       GateHelperLocation::found("/Applications/Vantiro.app/Contents/Helpers/vantiro-gate")},
      {"not an app bundle: beside the executable", {"/usr/local/bin", fs::path("/usr/local/bin/vantiro-app")},
       {"/usr/local/bin/vantiro-gate"}, GateHelperLocation::found("/usr/local/bin/vantiro-gate")},
      {"Helpers beside the executable's folder", {"/x", fs::path("/opt/v/MacOS/./vantiro-app")},
       {"/opt/v/Helpers/vantiro-gate", "/opt/v/MacOS/vantiro-gate"}, GateHelperLocation::found("/opt/v/Helpers/vantiro-gate")},
      {"Helpers not searched", {{}, fs::path("/opt/v/MacOS/vantiro"), false},
       {"/opt/v/Helpers/vantiro-gate", "/opt/v/MacOS/vantiro-gate"}, GateHelperLocation::found("/opt/v/MacOS/vantiro-gate")},
      {"translocated", {"/private/var/folders/AppTranslocation/ABC/d/Vantiro.app", std::nullopt},
       {"/private/var/folders/AppTranslocation/ABC/d/Vantiro.app/Contents/Helpers/vantiro-gate"},
       GateHelperLocation::translocated(
           "/private/var/folders/AppTranslocation/ABC/d/Vantiro.app/Contents/Helpers/vantiro-gate")},
      {"nothing executable", {bundle, executable}, {}, GateHelperLocation::missing()},
      // An install folder counts only from a build folder, only when absolute and itself outside one, in its order.
      {"build folder: first usable install folder", {{}, fs::path("/build/out/vantiro"), false, installFolders},
       {"relative/bin/vantiro-gate", "/build/out/vantiro-gate", "/usr/local/bin/vantiro-gate", "/usr/bin/vantiro-gate"},
       GateHelperLocation::found("/usr/local/bin/vantiro-gate")},
      {"build folder: nothing installed", {{}, fs::path("/build/out/vantiro"), false, installFolders},
       {"/build/out/vantiro-gate"}, GateHelperLocation::found("/build/out/vantiro-gate")},
      {"installed tool keeps its own helper", {{}, fs::path("/usr/bin/vantiro"), false, installFolders},
       {"/usr/local/bin/vantiro-gate", "/usr/bin/vantiro-gate"}, GateHelperLocation::found("/usr/bin/vantiro-gate")},
  };
  const GateFileChecks base{{}, [](const fs::path& path) { return path.native().starts_with("/build/"); }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GateFileChecks checks = base;
    checks.isExecutable = [&](const fs::path& path) { return c.executables.contains(path.string()); };
    EXPECT_EQ(GateHelperLocator::locate(c.search, checks), c.expected);
  }
  EXPECT_EQ(GateHelperLocation::missing().url(), std::nullopt);
}

struct Home {
  TempDir dir;
  HookManager manager{dir.path(), GateHelperLocation::found(gate), {}};

  fs::path file(AgentKind agent) const {
    return HookInstaller{dir.path(), gate, {}}.configurationURL(*HookManager::provider(agent));
  }
};

TEST(HookManager, MapsEachFileStateToTheWindowsHookStateWithTheAbbreviatedPath) {
  struct Case {
    const char* name;
    AgentKind agent;
    std::function<void(Home&)> prepare;
    HookState expected;
  };
  const auto mkdir = [](const fs::path& folder) { return [folder](Home& h) { fs::create_directories(h.dir / folder); }; };
  const Case cases[] = {
      {"no agent folder", AgentKind::codex, [](Home&) {}, HookState::agentNotFound},
      {"agent folder without file", AgentKind::codex, mkdir(".codex"), HookState::notInstalled},
      {"file without our hook", AgentKind::claudeCode, [](Home& h) { h.dir.write(".claude/settings.json", "{}"); },
       HookState::notInstalled},
      {"installed", AgentKind::claudeCode, [](Home& h) { h.manager.install(AgentKind::claudeCode, now); },
       HookState::installed},
      {"hook of an earlier build", AgentKind::codex,
       [](Home& h) { HookInstaller{h.dir.path(), "/old/place/vantiro-gate"}.install(HookProvider::codex, now); },
       HookState::needsRepair},
      {"broken JSON", AgentKind::claudeCode, [](Home& h) { h.dir.write(".claude/settings.json", "{ nope"); },
       HookState::needsRepair},
      {"there but unreadable", AgentKind::claudeCode, mkdir(".claude/settings.json"), HookState::needsRepair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    c.prepare(home);
    const ui::HookStatus status = home.manager.status(c.agent);
    EXPECT_EQ(status.state, c.expected);
    EXPECT_EQ(status.detail, c.agent == AgentKind::codex ? "~/.codex/hooks.json" : "~/.claude/settings.json");
  }

  Home home;
  const auto statuses = home.manager.statuses();
  std::vector<AgentKind> agents;
  for (const auto& status : statuses) agents.push_back(status.agent);
  EXPECT_EQ(agents, (std::vector{AgentKind::claudeCode, AgentKind::codex, AgentKind::gemini, AgentKind::copilot,
                                 AgentKind::opencode, AgentKind::qwen, AgentKind::pi, AgentKind::cursor}));
  EXPECT_EQ(home.manager.status(AgentKind::cursor),
            (ui::HookStatus{AgentKind::cursor, HookState::agentNotFound, "~/.cursor/hooks.json", {}}));
  EXPECT_EQ(home.manager.status(AgentKind::other), (ui::HookStatus{AgentKind::other, HookState::agentNotFound, {}, {}}));
  // The agent's own folder decides whether it is set up, not the plugin's.
  fs::create_directories(home.dir / ".pi/agent");
  EXPECT_EQ(home.manager.status(AgentKind::pi).state, HookState::notInstalled);
}

TEST(HookManager, NotesSayWhetherTheAgentWillRunTheInstalledHook) {
  struct Case {
    const char* name;
    AgentKind agent;
    std::function<void(Home&)> prepare;
    std::optional<std::string> note;
  };
  const auto file = [](const char* path, const char* text) { return [=](Home& h) { h.dir.write(path, text); }; };
  const Case cases[] = {
      {"claude has nothing to add", AgentKind::claudeCode, [](Home&) {}, std::nullopt},
      {"codex until trusted", AgentKind::codex, [](Home&) {},
       "Codex trust: not trusted yet. Start Codex, type /hooks and trust the Vantiro hook."},
      {"gemini trusting no folder", AgentKind::gemini, [](Home&) {},
       "Gemini CLI runs hooks only in folders you trust, and you trust none yet. Start Gemini CLI in a project and "
       "trust the folder when it asks, or set security.folderTrust.enabled to false."},
      {"gemini with a trusted folder", AgentKind::gemini, file(".gemini/trustedFolders.json", R"({"/w":"TRUST_FOLDER","/x":"DO_NOT_TRUST"})"),
       "Gemini CLI runs the hook only in folders you trust (1 in ~/.gemini/trustedFolders.json). Start Gemini CLI in "
       "a project and trust the folder when it asks, or set security.folderTrust.enabled to false."},
      {"gemini with hooks off", AgentKind::gemini,
       [](Home& h) {
         h.dir.write(".gemini/settings.json", R"({"hooksConfig":{"enabled":false}})");
         h.manager.install(AgentKind::gemini, now);
       },
       "Gemini CLI runs no hooks: hooksConfig.enabled is false in ~/.gemini/settings.json. Set it to true."},
      {"copilot with every hook off", AgentKind::copilot, file(".copilot/settings.json", R"({"disableAllHooks": true})"),
       "Copilot CLI runs no hooks: disableAllHooks is true in ~/.copilot/settings.json. Set it to false."},
      // A settings file with comments is not rewritten: nothing installed, so nothing to say.
      {"copilot settings with comments", AgentKind::copilot, file(".copilot/settings.json", "// mine\n{}"), std::nullopt},
      {"qwen with every hook off", AgentKind::qwen,
       [](Home& h) {
         h.dir.write(".qwen/settings.json", R"({"disableAllHooks": true})");
         h.manager.install(AgentKind::qwen, now);
       },
       "Qwen Code runs no hooks: disableAllHooks is true in ~/.qwen/settings.json. Set it to false."},
      {"pi", AgentKind::pi, [](Home&) {}, "pi runs the extension, except when started with --no-extensions."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    c.prepare(home);
    try {
      home.manager.install(c.agent, now);
    } catch (const ui::ActionError&) {
    }
    EXPECT_EQ(home.manager.status(c.agent).note, c.note);
  }
  Home pure;
  pure.manager.environment = {{"OPENCODE_PURE", "1"}};
  pure.manager.install(AgentKind::opencode, now);
  EXPECT_EQ(pure.manager.status(AgentKind::opencode).note,
            "OPENCODE_PURE is set here, and opencode started with it skips plugins. Unset it.");
}

TEST(HookManager, InstallRepairsAnEarlierHookAndRefusesWithASentenceOtherwise) {
  Home home;
  HookInstaller{home.dir.path(), "/old/place/vantiro-gate"}.install(HookProvider::codex, now);
  home.manager.install(AgentKind::codex, now);
  EXPECT_EQ(home.manager.status(AgentKind::codex).state, HookState::installed);
  home.manager.install(AgentKind::codex, now);  // already there: fine

  struct Case {
    const char* name;
    GateHelperLocation helper;
    AgentKind agent;
    std::string settings;  // ~/.claude/settings.json before
    std::string expected;
  };
  const Case cases[] = {
      {"agent without hooks", GateHelperLocation::found(gate), AgentKind::other, "{}",
       "Vantiro has no hooks for Agent yet."},
      {"translocated", GateHelperLocation::translocated("/x/AppTranslocation/y/vantiro-gate"), AgentKind::claudeCode,
       "{}",
       "Move Vantiro to the Applications folder and open it from there. Then install the hooks. From its current "
       "place the hooks would stop working."},
      {"missing helper", GateHelperLocation::missing(), AgentKind::claudeCode, "{}",
       "Vantiro cannot find its helper (vantiro-gate). Use the Vantiro app from the release download, not a single "
       "copied program."},
      {"broken JSON", GateHelperLocation::found(gate), AgentKind::claudeCode, "{ nope",
       "Vantiro could not install the Claude Code hook: the settings file of Claude Code is not valid JSON. Vantiro "
       "did not change it. Fix the file and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.write(".claude/settings.json", c.settings);
    EXPECT_EQ(actionError([&] { HookManager{dir.path(), c.helper, {}}.install(c.agent, now); }), c.expected);
    EXPECT_EQ(readFile(file), c.settings);
  }

  Home readOnly;
  const fs::path file = readOnly.dir.write(".claude/settings.json", "{}");
  fs::permissions(file, fs::perms::owner_read);
  EXPECT_EQ(actionError([&] { readOnly.manager.install(AgentKind::claudeCode, now); }),
            "Vantiro could not install the Claude Code hook: The hook configuration target is not writable: " +
                file.string());
}

TEST(HookManager, UninstallWorksWithoutAHelperAndIgnoresAgentsWithoutHooks) {
  Home home;
  home.manager.install(AgentKind::claudeCode, now);
  const HookManager helperless{home.dir.path(), GateHelperLocation::missing(), {}};
  helperless.uninstall(AgentKind::cursor, now);
  helperless.uninstall(AgentKind::claudeCode, now);
  EXPECT_EQ(home.manager.status(AgentKind::claudeCode).state, HookState::notInstalled);

  home.dir.write(".codex/hooks.json", "[1,");
  EXPECT_EQ(actionError([&] { helperless.uninstall(AgentKind::codex, now); }),
            "Vantiro could not remove the Codex hook: the settings file of Codex is not valid JSON. Vantiro did not "
            "change it. Fix the file and try again.");
}

TEST(HookStatusText, StatusLinesAndInstallNotes) {
  struct Case {
    ui::HookStatus status;
    const char* text;
  };
  const Case cases[] = {
      {{AgentKind::claudeCode, HookState::installed, {}, {}}, "Hooks installed"},
      {{AgentKind::claudeCode, HookState::notInstalled, {}, {}}, "Hooks not installed"},
      {{AgentKind::codex, HookState::agentNotFound, {}, {}}, "Codex was not found on this computer"},
      {{AgentKind::qwen, HookState::needsRepair, {}, {}}, "Hooks need a repair"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::statusText(c.status), c.text);
  EXPECT_EQ(ui::title(cases[2].status), "Codex");
  EXPECT_EQ(ui::title(cases[3].status), "Qwen Code");
  EXPECT_TRUE(ui::hookInstallNote(AgentKind::codex)->starts_with("One more step for Codex: start Codex, type /hooks"));
  EXPECT_TRUE(ui::hookInstallNote(AgentKind::claudeCode)->starts_with("Claude Code sessions that are already open"));
  EXPECT_TRUE(ui::hookInstallNote(AgentKind::qwen)->find("55 seconds") != std::string::npos);
  EXPECT_EQ(ui::hookInstallNote(AgentKind::other), std::nullopt);
}

}  // namespace
