#include <gtest/gtest.h>

#include <cmath>

#include "core/ui/Format.hpp"

using namespace lumereth;
using namespace lumereth::ui;

TEST(Format, Sizes) {
  constexpr std::uint64_t KiB = 1024, GiB = KiB * KiB * KiB;
  const std::vector<std::pair<std::uint64_t, const char*>> memory = {
      {0, "0 KB"},        {511, "0 KB"},           {1536, "2 KB"},           {1023 * KiB + 600, "1 MB"},
      {3 * GiB, "3 GB"},  {GiB * 3 / 2, "1.5 GB"}, {1023 * GiB + GiB / 2, "1023.5 GB"}, {1023 * GiB + GiB * 96 / 100, "1 TB"}, {5 * 1024 * GiB, "5 TB"}};
  for (const auto& [bytes, text] : memory) EXPECT_EQ(Format::memory(bytes), text) << bytes;
  EXPECT_EQ(Format::disk(1'500'000'000), "1.5 GB");
  EXPECT_EQ(Format::disk(999'499), "999 KB");
  EXPECT_EQ(Format::disk(999'500), "1 MB");
}

TEST(Format, Numbers) {
  const std::vector<std::pair<double, const char*>> decimals = {{2, "2"}, {2.5, "2.5"}, {2.96, "3"}, {-1, "0"}, {NAN, "0"}};
  for (const auto& [x, text] : decimals) EXPECT_EQ(Format::oneDecimal(x), text) << x;
  const std::vector<std::pair<double, const char*>> cpu = {{0.04, "0%"}, {-3, "0%"}, {4.26, "4.3%"}, {9.96, "10%"}, {250.4, "250%"}};
  for (const auto& [p, text] : cpu) EXPECT_EQ(Format::cpu(p), text) << p;
  EXPECT_EQ(Format::percent(0.456), "46%");
  EXPECT_EQ(Format::percent(1.7), "100%");
  EXPECT_EQ(Format::percent(-1), "0%");
  EXPECT_EQ(Format::count(1, "agent"), "1 agent");
  EXPECT_EQ(Format::count(0, "agent"), "0 agents");
  EXPECT_EQ(Format::count(3, "entry", "entries"), "3 entries");
}

TEST(Format, DurationsAndAgo) {
  constexpr double day = 86400;
  const std::vector<std::pair<double, const char*>> durations = {
      {-100, "less than a minute"}, {59, "less than a minute"}, {60, "1 min"},          {3599, "59 min"},
      {3600, "1 hour"},             {23 * 3600, "23 hours"},   {day, "1 day"},          {59 * day, "59 days"},
      {60 * day, "2 months"},       {90 * day, "3 months"},    {729 * day, "24 months"}, {730 * day, "2 years"},
      {800 * day, "2 years"}};
  for (const auto& [s, text] : durations) EXPECT_EQ(Format::duration(s), text) << s;

  const Date now = dateFromSeconds(1'000'000);
  EXPECT_EQ(Format::ago(std::nullopt, now), "unknown");
  EXPECT_EQ(Format::ago(addSeconds(now, -59), now), "just now");
  EXPECT_EQ(Format::ago(addSeconds(now, 300), now), "just now");
  EXPECT_EQ(Format::ago(addSeconds(now, -7200), now), "2 hours ago");
}

TEST(Format, Paths) {
  EXPECT_EQ(Format::lastPathComponent("/work/app/"), "app");
  EXPECT_EQ(Format::lastPathComponent("/"), "/");
  EXPECT_EQ(Format::lastPathComponent("plain"), "plain");
  const struct {
    const char* path;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/Users/a/x", "/Users/a/", "~/x"}, {"/Users/a", "/Users/a//", "~"},    {"/Users/ab", "/Users/a", "/Users/ab"},
      {"/x/y", "/", "/x/y"},              {"/x/y", "", "/x/y"},              {"/other", "/Users/a", "/other"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format::abbreviatedPath(c.path, c.home), c.expected) << c.path << " " << c.home;
}
