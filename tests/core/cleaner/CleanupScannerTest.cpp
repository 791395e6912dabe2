#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "support/CleanerFakes.hpp"
#include "support/Eventually.hpp"
#include "core/cleaner/CleanupScanner.hpp"
#include "core/cleaner/ScanFileSystemProbe.hpp"

using namespace lumereth;
using namespace vantiro_test;

namespace {

CleanupCandidate found(std::string path, CleanupSafety safety, std::uint64_t bytes = 1, std::string rule = "r",
                       CleanupCategory category = CleanupCategory::developer) {
  return {std::move(path), bytes, std::nullopt, std::move(rule), category, safety, "Because.", std::nullopt};
}

std::vector<std::string> paths(const CleanupReport& report) {
  std::vector<std::string> out;
  for (const auto& c : report.candidates) out.push_back(c.path + " " + c.ruleID);
  return out;
}

CleanupContext contextWith(std::shared_ptr<FileSystemProbe> fileSystem) {
  return {"/home/u", {}, dateFromSeconds(1'700'000'000), std::move(fileSystem), std::make_shared<FakeGitProbe>()};
}

std::shared_ptr<const CleanupRule> rule(std::string id, ScriptedRule::Scan scan,
                                        CleanupCategory category = CleanupCategory::developer) {
  return std::make_shared<ScriptedRule>(std::move(id), category, std::move(scan));
}

}  // namespace

TEST(CleanupScanner, ReportDropsOverlapsSaferThenDeeperFirst) {
  using S = CleanupSafety;
  struct Case {
    const char* name;
    std::vector<CleanupCandidate> candidates;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"safer inner beats riskier outer",
       {found("/p", S::review), found("/p/node_modules", S::safe)},
       {"/p/node_modules r"}},
      {"safer outer beats riskier inner",
       {found("/p/x", S::risky), found("/p", S::safe)},
       {"/p r"}},
      {"equally safe: the deeper wins", {found("/p", S::safe), found("/p/build", S::safe)}, {"/p/build r"}},
      {"same path: larger wins",
       {found("/p", S::safe, 1, "a"), found("/p", S::safe, 9, "b")},
       {"/p b"}},
      {"same path and size: rule id decides",
       {found("/p", S::safe, 5, "b"), found("/p", S::safe, 5, "a")},
       {"/p a"}},
      {"sibling prefixes do not overlap", {found("/p/ab", S::safe), found("/p/a", S::safe)}, {"/p/a r", "/p/ab r"}},
      {"doubled and trailing slashes", {found("/p//a/", S::safe), found("/p/a/b", S::safe)}, {"/p/a/b r"}},
      {"actions are paths like others",
       {found("command://homebrew/cleanup", S::safe), found("command://homebrew/cleanup", S::review)},
       {"command://homebrew/cleanup r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths(CleanupScanner::report(c.candidates, {})), c.kept) << c.name;
}

TEST(CleanupScanner, ReportSortsByCategoryTextThenSizeAndTotals) {
  const CleanupReport report = CleanupScanner::report(
      {found("/s", CleanupSafety::safe, 10, "r", CleanupCategory::system),
       found("/a1", CleanupSafety::safe, 5, "r", CleanupCategory::agents),
       found("/a2", CleanupSafety::safe, 7, "r", CleanupCategory::agents),
       found("/a0", CleanupSafety::safe, 7, "r", CleanupCategory::agents),
       found("/d", CleanupSafety::safe, 3, "r", CleanupCategory::developer)},
      {{"z", "last"}, {"a", "first"}, {"z", "second of z"}});
  EXPECT_EQ(paths(report), (std::vector<std::string>{"/a0 r", "/a2 r", "/a1 r", "/d r", "/s r"}));
  EXPECT_EQ(report.categoryBytes, (std::map<CleanupCategory, std::uint64_t>{
                                      {CleanupCategory::agents, 19}, {CleanupCategory::developer, 3},
                                      {CleanupCategory::system, 10}}));
  EXPECT_EQ(report.totalBytes, 32u);
  EXPECT_EQ(report.failures,
            (std::vector<CleanupScanFailure>{{"a", "first"}, {"z", "last"}, {"z", "second of z"}}));
}

TEST(CleanupScanner, StreamsEventsAndReportsFailuresAndWarnings) {
  auto fileSystem = std::make_shared<FakeFileSystem>();
  fileSystem->folder("/home/u/locked").unreadable("/home/u/locked");
  const CleanupScanner scanner({
      rule("one", [](const CleanupContext&) {
        return std::vector{found("/p", CleanupSafety::review, 1, "one"), found("/p/x", CleanupSafety::safe, 1, "one")};
      }),
      rule("broken", [](const CleanupContext&) -> std::vector<CleanupCandidate> { throw std::runtime_error("Boom."); }),
      rule("reader", [](const CleanupContext& context) {
        context.fileSystem->children("/home/u/locked");
        context.fileSystem->children("/home/u/locked");
        return std::vector<CleanupCandidate>{};
      }),
      rule("cancelled", [](const CleanupContext&) -> std::vector<CleanupCandidate> { throw ScanCancelled(); }),
  });
  CleanupScanEvents stream = scanner.events(contextWith(fileSystem));
  std::vector<CleanupScanEvent> events;
  while (auto event = stream.next()) events.push_back(std::move(*event));

  ASSERT_EQ(events.size(), 4u + 2u + 1u + 4u);  // announcements, candidates, completion, one end per rule
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(std::holds_alternative<RuleStartedEvent>(events[i]));
  const auto& completed = std::get<CompletedEvent>(events.back()).report;
  EXPECT_EQ(paths(completed), std::vector<std::string>{"/p/x one"});
  EXPECT_EQ(completed.failures,
            (std::vector<CleanupScanFailure>{
                {"broken", "Boom."},
                {"cancelled", "Scan canceled"},
                {"reader", "Skipped 2 unreadable or vanished directories. First: /home/u/locked: Permission denied"}}));
  std::vector<CleanupScanEvent> ends;
  for (const auto& e : events)
    if (std::holds_alternative<RuleFinishedEvent>(e) || std::holds_alternative<RuleFailedEvent>(e)) ends.push_back(e);
  // The finished count is the rule's own, before overlaps were dropped; warnings raise no event.
  EXPECT_NE(std::find(ends.begin(), ends.end(), CleanupScanEvent(RuleFinishedEvent{"one", 2})), ends.end());
  EXPECT_NE(std::find(ends.begin(), ends.end(), CleanupScanEvent(RuleFinishedEvent{"reader", 0})), ends.end());
  EXPECT_NE(std::find(ends.begin(), ends.end(), CleanupScanEvent(RuleFailedEvent{"broken", "Boom."})), ends.end());
}

TEST(CleanupScanner, EmptyRuleListCompletesWithEmptyReport) {
  CleanupScanEvents stream = CleanupScanner({}).events(contextWith(std::make_shared<FakeFileSystem>()));
  const auto first = stream.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, CleanupScanEvent(CompletedEvent{}));
  EXPECT_FALSE(stream.next());
}

TEST(CleanupScanner, RunsAtMostFourRulesAndStartsTheFifthWhenOneFinishes) {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, mostRunning = 0, started = 0;
  bool open = false;
  std::vector<std::shared_ptr<const CleanupRule>> rules;
  for (int i = 0; i < 6; ++i)
    rules.push_back(rule("r" + std::to_string(i), [&, i](const CleanupContext&) {
      std::unique_lock lock(mutex);
      ++started;
      mostRunning = std::max(mostRunning, ++running);
      changed.notify_all();
      // The first rule finishes on its own; the others wait until the test opens the gate.
      if (i != 0) changed.wait(lock, [&] { return open; });
      --running;
      return std::vector<CleanupCandidate>{};
    }));
  CleanupScanEvents stream = CleanupScanner(rules).events(contextWith(std::make_shared<FakeFileSystem>()));
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return started == 5;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(mostRunning, 4);
    open = true;
  }
  changed.notify_all();
  while (stream.next()) {
  }
  EXPECT_EQ(started, 6);
  EXPECT_LE(mostRunning, 4);
}

TEST(CleanupScanner, DroppingTheStreamCancelsRunningRulesWithoutCompletion) {
  std::atomic<bool> sawStop = false;
  auto waitsForStop = [&](const CleanupContext& context) -> std::vector<CleanupCandidate> {
    while (true) {
      if (context.stop.stop_requested()) sawStop = true;
      context.checkCancellation();
      std::this_thread::yield();
    }
  };
  std::stop_source caller;
  auto context = contextWith(std::make_shared<FakeFileSystem>());
  context.stop = caller.get_token();
  CleanupScanEvents stream = CleanupScanner({rule("slow", waitsForStop)}).events(context);
  EXPECT_TRUE(std::holds_alternative<RuleStartedEvent>(*stream.next()));
  caller.request_stop();
  std::vector<CleanupScanEvent> rest;
  while (auto event = stream.next()) rest.push_back(*event);
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(rest, std::vector<CleanupScanEvent>{CleanupScanEvent(RuleFailedEvent{"slow", "Scan canceled"})});

  // Letting go of the stream stops the scan as well, and scan() then gives an empty report.
  { CleanupScanEvents dropped = CleanupScanner({rule("slow", waitsForStop)}).events(contextWith(
        std::make_shared<FakeFileSystem>())); }
  std::stop_source stopped;
  stopped.request_stop();
  context.stop = stopped.get_token();
  EXPECT_EQ(CleanupScanner({rule("slow", waitsForStop)}).scan(context), CleanupReport{});
}

TEST(CleanupScanner, RulesShareOneMeasurementPerFolder) {
  auto fileSystem = std::make_shared<FakeFileSystem>();
  fileSystem->file("/home/u/p/node_modules/a", 100);
  const auto measure = [](const CleanupContext& context) {
    return std::vector{found("/home/u/p/node_modules", CleanupSafety::safe,
                             context.fileSystem->allocatedSize("/home/u/p/node_modules"))};
  };
  const CleanupReport report =
      CleanupScanner({rule("a", measure), rule("b", measure), rule("c", measure)}).scan(contextWith(fileSystem));
  EXPECT_EQ(report.totalBytes, 100u);
  EXPECT_EQ(fileSystem->sizeCalls("/home/u/p/node_modules"), 1);
}
