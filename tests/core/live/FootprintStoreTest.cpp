#include <gtest/gtest.h>

#include <cmath>

#include "core/live/FootprintStore.hpp"
#include "support/TempDir.hpp"

using namespace lumereth;
using vantiro_test::TempDir;

namespace {

std::string recordJSON(const std::string& memory, const std::string& cpu = "10", const char* kind = "claude-code") {
  return R"({"signature": {"agentKind": ")" + std::string(kind) + R"(", "workloadTags": ["devServer"]},
             "memoryBytesEWMA": )" + memory + R"(, "cpuPercentEWMA": )" + cpu +
         R"(, "sampleCount": 2, "lastUpdated": 1700000000.5})";
}

const std::string kPeak =
    R"({"sessionId": "pid:12", "signature": {"agentKind": "codex", "workloadTags": []}, "memoryBytes": 100, "cpuPercent": 3})";

FootprintRecord record(AgentKind kind, double memory, double cpu) {
  return {WorkloadSignature(kind, std::vector<WorkloadTag>{}), memory, cpu, 1, dateFromSeconds(1'700'000'000)};
}

}  // namespace

TEST(FootprintStore, LegacyFilesAreCountedAndReplacedByAnEmptyCurrentFile) {
  TempDir dir;
  const FootprintStore store{dir.path()};
  const std::string entries = R"("records": [)" + recordJSON("1") + R"(, 5, {}], "activePeaks": [)" + kPeak + "]";
  for (const std::string& head : {std::string("{"), std::string(R"({"version": 1, )"),
                                  std::string(R"({"version": "2", )"), std::string(R"({"version": 2.5, )")}) {
    dir.write("footprints.json", head + entries + "}");
    const auto loaded = store.loadReportingMigration();
    EXPECT_EQ(loaded.discardedLegacyEntries, 4) << head;
    EXPECT_TRUE(loaded.migrated());
    EXPECT_TRUE(loaded.learner.records().empty());
    EXPECT_TRUE(loaded.learner.activePeaks().empty());
  }
  dir.write("footprints.json", R"({"records": {"a": 1}})");
  EXPECT_EQ(store.loadReportingMigration().discardedLegacyEntries, 0);

  store.save(store.load(), dateFromSeconds(1'700'000'100));
  const json saved = parseJSON(vantiro_test::readFile(store.url()));
  EXPECT_EQ(saved, parseJSON(R"({"version": 2, "savedAt": 1700000100, "records": [], "activePeaks": []})"));
}

TEST(FootprintStore, CurrentFileKeepsEveryUsableEntry) {
  TempDir dir;
  const FootprintStore store{dir.path()};
  dir.write("footprints.json", R"({"version": 2, "savedAt": "yesterday", "records": [)" +
                                   recordJSON("1000", "10", "codex") + ", " + recordJSON("\"big\"") + ", " +
                                   recordJSON("2000", "10", "claude-code") + ", " + recordJSON("-1", "10", "cursor") +
                                   ", " + recordJSON("3000", "-4", "opencode") + R"(], "activePeaks": [)" + kPeak +
                                   R"(, {"sessionId": 7}]})");
  const auto loaded = store.loadReportingMigration();
  EXPECT_EQ(loaded.discardedLegacyEntries, 0);
  // The malformed record and the negative memory are dropped; a negative CPU figure is kept.
  std::vector<double> memories;
  for (const auto& r : loaded.learner.records()) memories.push_back(r.memoryBytesEWMA);
  EXPECT_EQ(memories, (std::vector<double>{2000, 1000, 3000}));  // sorted by kind raw value
  ASSERT_EQ(loaded.learner.activePeaks().size(), 1u);
  EXPECT_EQ(loaded.learner.activePeaks()[0].sessionId, "pid:12");

  dir.write("footprints.json", R"({"version": 3, "records": [)" + recordJSON("5") + R"(], "activePeaks": null})");
  EXPECT_EQ(store.load().records().size(), 1u);
}

TEST(FootprintStore, UnreadableFilesGiveAnEmptyLearner) {
  TempDir dir;
  const FootprintStore store{dir.path()};
  const FootprintStore::Loaded empty{FootprintLearner(), 0};
  EXPECT_EQ(store.loadReportingMigration(), empty);
  for (const char* text : {"", "[1]", "null", R"({"version": 2, "records": [)", R"({"version": 2, "x": 1e400})"}) {
    dir.write("footprints.json", text);
    EXPECT_EQ(store.loadReportingMigration(), empty) << text;
  }
}

TEST(FootprintStore, SaveCreatesTheFolderAndRoundTrips) {
  TempDir dir;
  const FootprintStore store{dir.path() / "Library/Application Support/Vantiro"};
  ActiveFootprintPeak peak{"pid:9", WorkloadSignature(AgentKind::codex, std::vector<WorkloadTag>{WorkloadTag::docker}),
                           1u << 30, 12.5};
  const FootprintLearner learner({record(AgentKind::codex, 1.5e9, 20.25), record(AgentKind::claudeCode, 4e8, 3)}, {peak});
  store.save(learner, dateFromSeconds(1'700'000'000.25));
  const auto loaded = store.loadReportingMigration();
  EXPECT_EQ(loaded.learner, learner);
  EXPECT_FALSE(loaded.migrated());
  EXPECT_EQ(std::filesystem::status(store.directory).permissions(), std::filesystem::perms::owner_all)
      << "a folder made by a save is private like the one the app makes at start";

  const json saved = parseJSON(vantiro_test::readFile(store.url()));
  EXPECT_EQ(saved["savedAt"], 1'700'000'000.25);
  EXPECT_FALSE(saved.contains("discardedLegacyEntries"));
}

TEST(FootprintStore, InfiniteValuesDoNotSurviveASaveAndLoad) {
  TempDir dir;
  const FootprintStore store{dir.path()};
  const FootprintLearner learner(
      {record(AgentKind::codex, INFINITY, 1), record(AgentKind::cursor, 1, NAN), record(AgentKind::claudeCode, 5, 1)});
  store.save(learner, dateFromSeconds(0));
  const auto records = store.load().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].signature.agentKind, AgentKind::claudeCode);
}
