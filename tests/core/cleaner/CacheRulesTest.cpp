#include "core/cleaner/CacheRules.hpp"

#include "RuleTesting.hpp"

using namespace lumereth;
using namespace vantiro_test;

namespace {

class CacheRules : public RuleHome {
 protected:
  void cache(const std::string& relative, std::uint64_t bytes) {
    fs->folder(home + "/" + relative, day(today - 3)).file(home + "/" + relative + "/blob", bytes);
  }
};

}  // namespace

TEST_F(CacheRules, KnownPackageCachesOfBothSystemsAreOfferedWhenPresentAndLargeEnough) {
  cache(".npm/_cacache", 2 * MiB);
  cache(".gradle/caches", 900 * KiB);
  cache("Library/Caches/ms-playwright", 5 * MiB);
  cache(".cache/pip", 3 * MiB);
  cache("go/pkg/mod", 3 * MiB);
  cache(".m2/repository", 3 * MiB);
  fs->link(home + "/.cargo/registry");
  const PackageCacheRule rule{CleanerSettings()};
  EXPECT_EQ(offered(rule), (std::vector<std::string>{".cache/pip safe", ".m2/repository safe", ".npm/_cacache safe",
                                                     "Library/Caches/ms-playwright safe", "go/pkg/mod safe"}));
  for (const auto& c : run(rule)) {
    if (c.path.ends_with("ms-playwright")) {
      EXPECT_EQ(c.reason, "Playwright stores downloaded browsers here.");
      EXPECT_EQ(c.restoreHint, "Run the Playwright browser install command again.");
      EXPECT_EQ(c.lastModified, day(today - 3));
    }
  }
}

TEST_F(CacheRules, LinuxCachesFollowTheXDGFolders) {
  ScopedEnv cacheHome{"XDG_CACHE_HOME", "/var/cache/u"}, dataHome{"XDG_DATA_HOME", "/data/u"};
  fs->folder("/var/cache/u/yarn").file("/var/cache/u/yarn/x", 2 * MiB);
  fs->folder("/var/cache/u/huggingface").file("/var/cache/u/huggingface/x", 2 * MiB);
  fs->folder("/data/u/pnpm/store").file("/data/u/pnpm/store/x", 2 * MiB);
  cache(".cache/pip", 3 * MiB);  // not where pip looks any more
  EXPECT_EQ(offered(PackageCacheRule{CleanerSettings()}),
            (std::vector<std::string>{"/data/u/pnpm/store safe", "/var/cache/u/yarn safe"}));
  EXPECT_EQ(offered(ToolCacheRule{CleanerSettings()}), std::vector<std::string>{"/var/cache/u/huggingface safe"});
  ScopedEnv relative{"XDG_CACHE_HOME", "relative/cache"};
  EXPECT_EQ(offered(PackageCacheRule{CleanerSettings()}),
            (std::vector<std::string>{".cache/pip safe", "/data/u/pnpm/store safe"}));
}

TEST_F(CacheRules, ToolCachesAreNamedInTheirReason) {
  cache(".cache/huggingface", 2 * MiB);
  cache(".cache/whisper", 512 * KiB);
  cache(".cache/unknown-tool", 2 * MiB);
  const auto found = run(ToolCacheRule{CleanerSettings()});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, home + "/.cache/huggingface");
  EXPECT_EQ(found[0].category, CleanupCategory::toolCaches);
  EXPECT_EQ(found[0].reason, "huggingface stores downloaded or generated tool data here.");
  EXPECT_EQ(found[0].restoreHint, "The tool recreates or downloads this data when needed.");
}

TEST_F(CacheRules, HomebrewIsAskedForADryRunAndOfferedAsItsCleanupAction) {
  auto runner = std::make_shared<FakeCommandRunner>();
  const HomebrewCacheRule rule(runner);
  struct Case {
    CommandResult result;
    bool offered;
  };
  const Case cases[] = {
      {{0, "Would remove: /cache/wget--1.0.bottle.tar.gz (1MB)\n", "", false}, true},
      {{0, "", "Warning: something to say\n", false}, true},
      {{0, " \n\t", "\n", false}, false},
      {{1, "Would remove: x\n", "", false}, false},
      {{0, "Would remove: x\n", "", true}, false},
      {{127, "", "Command execution is not available", false}, false},
  };
  for (const Case& c : cases) {
    runner->result = c.result;
    const auto found = run(rule);
    ASSERT_EQ(found.size(), c.offered ? 1u : 0u) << c.result.standardOutput;
    if (!c.offered) continue;
    EXPECT_EQ(found[0], (CleanupCandidate{"command://homebrew/cleanup", 0, std::nullopt, "package-caches.homebrew",
                                          CleanupCategory::packageCaches, CleanupSafety::safe,
                                          "Homebrew reports old downloads and package versions that cleanup can remove.",
                                          "Homebrew downloads required packages again."}));
  }
  EXPECT_EQ(runner->invocations.front(), CommandInvocation("brew", {"cleanup", "-s", "--dry-run"}, std::nullopt, 30,
                                                           CommandInvocation::quietHomebrewEnvironment));
  runner->startError = "cannot start brew";
  EXPECT_THROW(run(rule), std::runtime_error);
}
