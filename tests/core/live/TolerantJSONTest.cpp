#include <gtest/gtest.h>

#include <functional>

#include "core/live/AppSettings.hpp"
#include "core/live/LossyList.hpp"
#include "core/live/TolerantJSON.hpp"
#include "support/TempDir.hpp"

using namespace lumereth;
using vantiro_test::TempDir;

namespace {

std::string savedDefaultsText() { return TolerantJSON::encode(json(AppSettings{})); }

struct DamagedFile {
  const char* name;
  std::string text;
  bool usedStoredData;
  std::function<void(AppSettings&)> expectedChanges;  // applied to the defaults
};

}  // namespace

TEST(TolerantJSON, DamagedSettingsFilesKeepWhatCanBeRead) {
  const auto none = [](AppSettings&) {};
  const std::string full = savedDefaultsText();
  const std::vector<DamagedFile> cases = {
      {"outdated version, partial ui", R"({"version": 7, "ui": {"launchAtLogin": true}})", true,
       [](AppSettings& s) { s.version = 7; s.ui.launchAtLogin = true; }},  // the store resets the version
      {"string where a list belongs", R"({"ui": {"projectRoots": "~/Code"}, "policy": {"maxHoldDuration": 600}})", true,
       [](AppSettings& s) { s.policy.maxHoldDuration = 600; }},
      {"null and string where numbers belong",
       R"({"policy": {"memoryReserveFraction": null, "swapPenaltyMultiplier": "0.9", "recoveryDuration": 5}})", true,
       [](AppSettings& s) { s.policy.recoveryDuration = 5; }},
      {"object where a list belongs, unknown keys", R"({"ui": {"projectRoots": {"a": 1}}, "extra": [1], "cleaner": {"avdStaleDays": 3, "later": true}})",
       true, [](AppSettings& s) { s.cleaner.avdStaleDays = 3; }},
      {"a whole section of the wrong kind", R"({"policy": [], "cleaner": "x", "ui": {"checksForUpdates": false}})", true,
       [](AppSettings& s) { s.ui.checksForUpdates = false; }},
      {"values the cleaner clamps", R"({"cleaner": {"nodeModulesStaleDays": -5, "traversalConcurrency": 0}})", true,
       [](AppSettings& s) { s.cleaner.nodeModulesStaleDays = 0; s.cleaner.traversalConcurrency = 1; }},
      {"valid JSON of another shape", R"({"settings": {"policy": {"maxHoldDuration": 60}}})", true, none},
      // Right kind, rejected by the strict decoders: the whole file falls back.
      {"number where a boolean belongs", R"({"ui": {"launchAtLogin": 1}, "policy": {"maxHoldDuration": 600}})", false, none},
      {"fraction where an integer belongs", R"({"policy": {"minimumRetryAfterMs": 2.5, "maxHoldDuration": 600}})", false, none},
      {"negative byte count", R"({"cleaner": {"largeFileBytes": -1}, "ui": {"launchAtLogin": true}})", false, none},
      {"top-level array", "[1, 2]", false, none},
      {"top-level null", "null", false, none},
      {"top-level string", R"("settings")", false, none},
      {"empty file", "", false, none},
      {"not JSON", "launchAtLogin = true", false, none},
      {"truncated file", full.substr(0, full.size() / 2), false, none},
      {"invalid UTF-8", "{\"ui\": {\"projectRoots\": [\"\xff\"]}}", false, none},
  };
  for (const auto& c : cases) {
    AppSettings expected;
    c.expectedChanges(expected);
    const auto result = TolerantJSON::decode(c.text, AppSettings{});
    EXPECT_EQ(result.value, expected) << c.name;
    EXPECT_EQ(result.usedStoredData, c.usedStoredData) << c.name;
  }
}

TEST(TolerantJSON, MergeComparesKindsAndKeepsUnknownKeys) {
  const json defaults = parseJSON(R"({"n": 1, "b": false, "s": "x", "l": [1, 2], "o": {"a": 1, "b": 2}})");
  const json stored = parseJSON(
      R"({"n": true, "b": 7, "s": null, "l": ["y"], "o": {"a": "no", "b": 5, "c": [0]}, "new": {"k": 1}})");
  EXPECT_EQ(TolerantJSON::merge(defaults, stored),
            parseJSON(R"({"n": true, "b": 7, "s": "x", "l": ["y"], "o": {"a": 1, "b": 5, "c": [0]}, "new": {"k": 1}})"));
  EXPECT_EQ(TolerantJSON::merge(json(nullptr), json(nullptr)), json(nullptr));
  EXPECT_EQ(TolerantJSON::merge(json(3), json::array()), json(3));
}

TEST(TolerantJSON, DeeplyNestedUnknownValuesDoNotExhaustTheStack) {
  std::string deep = R"({"ui": {"launchAtLogin": true}, "junk": )" + std::string(200000, '[') +
                     std::string(200000, ']') + "}";
  const auto result = TolerantJSON::decode(deep, AppSettings{});
  EXPECT_TRUE(result.usedStoredData);
  EXPECT_TRUE(result.value.ui.launchAtLogin);
}

TEST(TolerantJSON, SaveWritesSortedPrettyTextAndLoadReadsItBack) {
  TempDir dir;
  const auto url = dir.path() / "a" / "b" / "state.json";
  AppSettings settings;
  settings.policy.memoryReserveFraction = 0.125;
  settings.ui.projectRoots = {"~/Work"};
  TolerantJSON::save(settings, url);

  const std::string text = vantiro_test::readFile(url);
  EXPECT_LT(text.find("\"cleaner\""), text.find("\"policy\""));
  EXPECT_LT(text.find("\"policy\""), text.find("\"ui\""));
  EXPECT_NE(text.find("\n  \"version\": 1"), std::string::npos) << text;

  const auto loaded = TolerantJSON::load(url, AppSettings{});
  EXPECT_TRUE(loaded.usedStoredData);
  EXPECT_EQ(loaded.value, settings);
  EXPECT_FALSE(TolerantJSON::load(dir.path() / "missing.json", AppSettings{}).usedStoredData);
}

TEST(TolerantJSON, SaveFailsWhenTheFolderCannotBeCreated) {
  TempDir dir;
  dir.write("file", "x");
  EXPECT_THROW(TolerantJSON::save(AppSettings{}, dir.path() / "file" / "state.json"), std::system_error);
}

TEST(LossyList, SkipsEntriesThatDoNotDecodeAndKeepsOrder) {
  const auto list = parseJSON(R"([{"avdStaleDays": 1}, 5, {"avdStaleDays": "x"}, {"avdStaleDays": 2}])")
                        .get<LossyList<CleanerSettings>>();
  ASSERT_EQ(list.elements.size(), 2u);
  EXPECT_EQ(list.elements[0].avdStaleDays, 1);
  EXPECT_EQ(list.elements[1].avdStaleDays, 2);
  EXPECT_TRUE(parseJSON("[]").get<LossyList<CleanerSettings>>().elements.empty());
  EXPECT_THROW(parseJSON(R"({"a": 1})").get<LossyList<CleanerSettings>>(), JSONDecodeError);
}
