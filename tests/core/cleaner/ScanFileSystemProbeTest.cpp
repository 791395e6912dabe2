#include <gtest/gtest.h>

#include <future>

#include "support/CleanerFakes.hpp"
#include "support/Eventually.hpp"
#include "core/cleaner/ScanFileSystemProbe.hpp"

using namespace lumereth;
using namespace vantiro_test;

namespace {

/// A base that also searches natively, reporting one skipped folder.
class SearchingFileSystem : public FakeFileSystem, public SizedFileSearchProbe {
 public:
  SizedFileSearchOptions seen;
  SizedFileSearchResult files(std::uint64_t, const std::filesystem::path&, const SizedFileSearchOptions& o) override {
    seen = o;
    return {{}, FileSearchWarning{2, "/home/u/x", "Permission denied"}};
  }
};

std::vector<std::string> names(const SizedFileSearchResult& result) {
  std::vector<std::string> out;
  for (const auto& f : result.files) out.push_back(f.file.url.string() + "=" + std::to_string(f.allocatedBytes));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(ScanFileSystemProbe, ConcurrentAsksShareOneMeasurementAndFailuresAreRetried) {
  auto base = std::make_shared<FakeFileSystem>();
  base->file("/p/a", 10).file("/p/b/c", 5);
  const auto scan = std::make_shared<ScanFileSystemProbe>(base);
  const auto ruleA = scan->forRule("a", {});
  const auto ruleB = scan->forRule("b", {});

  base->holdSizes();
  auto first = std::async(std::launch::async, [&] { return ruleA->allocatedSize("/p"); });
  EXPECT_TRUE(eventually([&] { return base->waiting() == 1; }));
  auto second = std::async(std::launch::async, [&] { return ruleB->allocatedSize("/p/"); });
  base->release();
  EXPECT_EQ(first.get(), 15u);
  EXPECT_EQ(second.get(), 15u);
  EXPECT_EQ(base->sizeCalls("/p"), 1);

  base->failSize("/p/b", 1);
  EXPECT_THROW(scan->allocatedSize("/p/b"), FileSystemProbeError);
  EXPECT_EQ(scan->allocatedSize("/p/b"), 5u);
  EXPECT_EQ(base->sizeCalls("/p/b"), 2);

  // Files are measured directly every time, never kept.
  scan->allocatedSize("/p/a");
  scan->allocatedSize("/p/a");
  EXPECT_EQ(base->sizeCalls("/p/a"), 2);
}

TEST(ScanFileSystemProbe, NewestModificationKeyIgnoresTheOrderOfSkippedNames) {
  auto base = std::make_shared<FakeFileSystem>();
  base->file("/p/f", 1, dateFromSeconds(50));
  ScanFileSystemProbe scan(base);
  EXPECT_EQ(scan.newestModification("/p", {"a", "b"}), dateFromSeconds(50));
  EXPECT_EQ(scan.newestModification("/p", {"b", "a"}), dateFromSeconds(50));
  scan.newestModification("/p", {"a"});
  EXPECT_EQ(base->modificationCalls("/p"), 2);
}

TEST(ScanFileSystemProbe, UnreadableFoldersBecomeOneWarningPerRule) {
  auto base = std::make_shared<FakeFileSystem>();
  for (const char* folder : {"/h/one", "/h/two", "/h/three"}) base->folder(folder).unreadable(folder);
  base->folder("/h/deep/locked").unreadable("/h/deep/locked");
  const auto scan = std::make_shared<ScanFileSystemProbe>(base);

  const auto rule = scan->forRule("r", {});
  for (const char* folder : {"/h/one", "/h/two", "/h/three"}) EXPECT_TRUE(rule->children(folder).empty());
  EXPECT_EQ(scan->warnings().warning("r"),
            "Skipped 3 unreadable or vanished directories. First: /h/one: Permission denied");

  // Outside any rule nothing is recorded; skipped folders of a measurement count for its rule.
  EXPECT_TRUE(scan->children("/h/one").empty());
  EXPECT_EQ(scan->forRule("sizer", {})->allocatedSize("/h/deep"), 0u);
  EXPECT_EQ(scan->warnings().warning("sizer"),
            "Skipped 1 unreadable or vanished directories. First: /h/deep/locked: Permission denied");

  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(scan->forRule("r", stop.get_token())->children("/h"), ScanCancelled);
}

TEST(ScanFileSystemProbe, LargeFileWalkHonoursEveryExclusion) {
  auto base = std::make_shared<FakeFileSystem>();
  const std::uint64_t big = 100;
  base->file("/h/movie.mov", big)
      .file("/h/exact.bin", 100)
      .file("/h/small.bin", 99)
      .file("/h/.hidden/big", big)
      .file("/h/Movies/.hidden/big", big)
      .file("/h/Library/big", big)
      .file("/h/Movies/Library/big", big)
      .file("/h/code/app/big", big)
      .file("/h/a/node_modules/big", big)
      .file("/h/a/.cache-x/big", big)
      .file("/h/a/Thing.app/big", big)
      .file("/h/a/Docker.raw", big)
      .link("/h/a/link");
  SizedFileSearchOptions options;
  options.excludedPaths = {"/h/code/"};
  options.excludedDirectoryNames = {"node_modules"};
  options.excludedDirectoryPrefixes = {".cache"};
  options.excludedDirectoryExtensions = {"app"};
  options.excludedFileNames = {"Docker.raw"};
  options.skippedRootDirectoryNames = {"Library"};
  options.skipsHiddenRootDirectories = true;

  const auto scan = std::make_shared<ScanFileSystemProbe>(base);
  const SizedFileSearchResult result = scan->forRule("large", {})->files(100, "/h", options);
  EXPECT_EQ(names(result), (std::vector<std::string>{"/h/Movies/.hidden/big=100", "/h/Movies/Library/big=100",
                                                     "/h/exact.bin=100", "/h/movie.mov=100"}));
  EXPECT_FALSE(result.warning);

  // A base that searches itself gets the options unchanged; its warning joins the rule's.
  auto searching = std::make_shared<SearchingFileSystem>();
  const auto delegated = std::make_shared<ScanFileSystemProbe>(searching);
  delegated->forRule("large", {})->files(1, "/h", options);
  EXPECT_EQ(searching->seen, options);
  EXPECT_EQ(delegated->warnings().warning("large"),
            "Skipped 2 unreadable or vanished directories. First: /home/u/x: Permission denied");
}
