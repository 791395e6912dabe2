#include <gtest/gtest.h>

#include "core/cleaner/CleanerSettings.hpp"

using namespace lumereth;

TEST(CleanerSettings, MissingKeysTakeDefaultsAndValuesAreClamped) {
  EXPECT_EQ(parseJSON("{}").get<CleanerSettings>(), CleanerSettings{});
  const auto s = parseJSON(R"({"nodeModulesStaleDays": -5, "traversalConcurrency": 0, "largeFileBytes": 0,
                                "minimumCandidateBytes": null, "avdStaleDays": 7})")
                     .get<CleanerSettings>();
  EXPECT_EQ(s.nodeModulesStaleDays, 0);
  EXPECT_EQ(s.traversalConcurrency, 1);
  EXPECT_EQ(s.largeFileBytes, 0u);
  EXPECT_EQ(s.minimumCandidateBytes, 1048576u);
  EXPECT_EQ(s.avdStaleDays, 7);
  EXPECT_EQ(parseJSON(R"({"traversalConcurrency": 1})").get<CleanerSettings>().traversalConcurrency, 1);

  const CleanerSettings built(-1, -2, -3, -4, -5, -6, -7, 5, 6, -8);
  EXPECT_EQ(built, CleanerSettings(0, 0, 0, 0, 0, 0, 0, 5, 6, 1));
}

TEST(CleanerSettings, WrongTypeFailsTheWholeObject) {
  for (const char* text : {R"({"projectStaleDays": "30"})", R"({"projectStaleDays": 1.5})",
                           R"({"largeFileBytes": -1})", R"({"traversalConcurrency": true})", "[]"})
    EXPECT_THROW(parseJSON(text).get<CleanerSettings>(), JSONDecodeError) << text;
}

TEST(CleanerSettings, WritesAllTenKeys) {
  CleanerSettings s;
  s.downloadsStaleDays = 3;
  const json j = s;
  EXPECT_EQ(j.size(), 10u);
  EXPECT_EQ(j.get<CleanerSettings>(), s);
}
