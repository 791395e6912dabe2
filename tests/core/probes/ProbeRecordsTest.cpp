#include <gtest/gtest.h>

#include "core/probes/GitStatus.hpp"
#include "core/probes/UnavailableCommandRunner.hpp"

using namespace lumereth;

TEST(GitStatus, FullyPushedNeedsARemoteAndNothingLocalButIgnoresTheBranch) {
  const GitStatus clean{true, true, 0, 0, 0, std::nullopt};
  EXPECT_TRUE(clean.isFullyPushed());
  struct Case {
    const char* name;
    GitStatus status;
  } cases[] = {
      {"not a repository", {false, true, 0, 0, 0, "main"}},
      {"no remote", {true, false, 0, 0, 0, "main"}},
      {"dirty", {true, true, 1, 0, 0, "main"}},
      {"unpushed", {true, true, 0, 2, 0, "main"}},
      {"stash", {true, true, 0, 0, 1, "main"}},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.status.isFullyPushed()) << c.name;
}

TEST(CommandResult, SucceedsOnlyOnExitZeroWithoutTimeout) {
  EXPECT_TRUE((CommandResult{0, "", "", false}).succeeded());
  EXPECT_FALSE((CommandResult{0, "", "", true}).succeeded());
  EXPECT_FALSE((CommandResult{1, "", "", false}).succeeded());
}

TEST(UnavailableCommandRunner, EveryCommandFailsTheOrdinaryWay) {
  UnavailableCommandRunner runner;
  const auto result = runner.run(CommandInvocation("brew", {"cleanup", "-s"}, std::nullopt, 300,
                                                   CommandInvocation::quietHomebrewEnvironment));
  EXPECT_EQ(result, (CommandResult{127, "", "Command execution is not available", false}));
}
