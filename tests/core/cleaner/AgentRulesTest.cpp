#include "core/cleaner/AgentRules.hpp"

#include "RuleTesting.hpp"

using namespace lumereth;
using namespace vantiro_test;

namespace {

class AgentRules : public RuleHome {};

}  // namespace

TEST(AgentRuleTexts, CodexDatesComeFromTheFolderNames) {
  const double jan5 = 1704412800;  // 2024-01-05 00:00 UTC
  EXPECT_EQ(codexSessionDate("2024", "01", "05"), dateFromSeconds(jan5));
  EXPECT_EQ(codexSessionDate("+2024", "1", "5"), dateFromSeconds(jan5));
  EXPECT_EQ(codexSessionDate("2023", "13", "05"), dateFromSeconds(jan5));  // the calendar rolls over
  EXPECT_EQ(codexSessionDate("2024", "01", "00"), dateFromSeconds(jan5 - 5 * 86400));
  for (const auto& [y, m, d] : std::vector<std::array<const char*, 3>>{
           {"2024", "01", "x5"}, {"2024", "", "05"}, {"2024.0", "01", "05"}, {"99999999999999999999", "1", "1"}})
    EXPECT_EQ(codexSessionDate(y, m, d), std::nullopt) << y << "/" << m << "/" << d;
}

TEST(AgentRuleTexts, WorktreeReasonsNameWhatCouldBeLost) {
  EXPECT_EQ(worktreeReason({true, true, 0, 0, 0, std::nullopt}),
            "This agent worktree is clean, has a remote, and has no unpushed commits or stashes.");
  EXPECT_EQ(worktreeReason({true, false, 3, 0, 0, std::nullopt}),
            "This agent worktree can contain unique work: no remote, 3 changed or local files, detached HEAD.");
  EXPECT_EQ(worktreeReason({true, true, 0, 2, 1, "feature"}),
            "This agent worktree can contain unique work: 2 unpushed commits, 1 stashes.");
}

TEST_F(AgentRules, OldCodexSessionsArchivesAndClaudeBundlesAreOfferedForReview) {
  const std::string sessions = home + "/.codex/sessions";
  fs->file(sessions + "/1971/01/05/rollout.jsonl", 10, day(today));  // the name dates it, not the file
  fs->folder(sessions + "/2024/01/notes", day(today - 61)).file(sessions + "/2024/01/notes/x", 1);
  fs->folder(sessions + "/2024/01/fresh", day(today - 59));
  fs->link(sessions + "/2024/02");
  fs->folder(sessions + "/1970/01/01");  // day 0 by its name
  fs->file(home + "/.codex/archived_sessions/old.jsonl", 5, day(today - 61));
  fs->file(home + "/.codex/archived_sessions/new.jsonl", 5, day(today - 1));
  fs->link(home + "/.codex/archived_sessions/linked.jsonl");
  fs->folder(home + "/Library/Application Support/Claude/vm_bundles", day(today));

  const AgentDataRule rule{CleanerSettings()};
  EXPECT_EQ(offered(rule), (std::vector<std::string>{
                               ".codex/archived_sessions/old.jsonl review", ".codex/sessions/1970/01/01 review",
                               ".codex/sessions/1971/01/05 review", ".codex/sessions/2024/01/notes review",
                               "Library/Application Support/Claude/vm_bundles review"}));
  EXPECT_EQ(fs->listCalls(sessions + "/2024/02"), 0);
  for (const auto& c : run(rule)) {
    if (c.path.ends_with("1971/01/05")) {
      EXPECT_EQ(c.lastModified, day(369));
      EXPECT_EQ(c.reason, "These Codex sessions are at least 60 days old.");
    }
    if (c.path.ends_with("old.jsonl")) {
      EXPECT_EQ(c.reason, "This archived Codex session is at least 60 days old.");
    }
    if (c.path.ends_with("vm_bundles")) {
      EXPECT_EQ(c.restoreHint, "Claude downloads or creates a new virtual machine bundle when needed.");
    }
  }
}

TEST_F(AgentRules, WorktreesAreFoundOnceUpToFourLevelsDeepAndJudgedByGit) {
  repository(".codex/worktrees/a1/app");
  repository(".claude/worktrees/b", {true, false, 3, 0, 0, std::nullopt});
  repository("Code/app", {true, true, 5, 0, 0, "main"});
  repository("Code/app/.claude/worktrees/c", {true, true, 0, 1, 0, "topic"});
  repository("Code/app/.worktrees/d");
  fs->folder(home + "/.codex/worktrees/1/2/3/4/deep/.git");  // five levels down
  roots = {home + "/.codex/worktrees/a1/../a1"};             // the same worktree again, spelled differently

  const AgentWorktreeRule rule;
  EXPECT_EQ(offered(rule), (std::vector<std::string>{".claude/worktrees/b risky", ".codex/worktrees/a1/app review",
                                                     "Code/app/.claude/worktrees/c risky",
                                                     "Code/app/.worktrees/d review"}));
  git->statuses.erase(home + "/Code/app/.worktrees/d");
  EXPECT_THROW(run(rule), std::runtime_error);
}
