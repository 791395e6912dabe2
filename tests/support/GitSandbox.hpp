// Real Git in a temporary home that no system or user configuration reaches, with a way to run
// shell steps there as a fixed author.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/linux/LinuxCommandRunner.hpp"
#include "support/TempDir.hpp"

namespace vantiro_test {

struct GitSandbox {
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().string()};
  ScopedEnv noSystemConfig{"GIT_CONFIG_NOSYSTEM", "1"};
  ScopedEnv noGlobalConfig{"GIT_CONFIG_GLOBAL", "/dev/null"};
  std::shared_ptr<lumereth::LinuxCommandRunner> runner = std::make_shared<lumereth::LinuxCommandRunner>();

  /// Runs `script` with `sh -c` in the home, stopping at the first failing step.
  void sh(const std::string& script) const {
    const auto result = runner->run(lumereth::CommandInvocation(
        "sh", {"-c", "set -e; " + script}, dir.path(), 30,
        {{"GIT_AUTHOR_NAME", "T"}, {"GIT_AUTHOR_EMAIL", "t@example.com"}, {"GIT_COMMITTER_NAME", "T"},
         {"GIT_COMMITTER_EMAIL", "t@example.com"}}));
    ASSERT_TRUE(result.succeeded()) << script << "\n" << result.standardError;
  }
};

}  // namespace vantiro_test
