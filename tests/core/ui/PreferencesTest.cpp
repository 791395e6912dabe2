#include <gtest/gtest.h>

#include "core/ui/PreferencesText.hpp"

using namespace lumereth;
using lumereth::ui::Preferences;

TEST(Preferences, NormalizedClampsNumbersAndCleansRoots) {
  struct Case {
    std::int64_t reserve, hold, age;
    std::int64_t wantReserve, wantHold, wantAge;
  };
  for (const Case& c : {Case{2, 45, 0, 5, 20, 1}, Case{41, 0, 169, 40, 1, 168}, Case{5, 20, 168, 5, 20, 168},
                        Case{-1'000'000, 1'000'000, 7, 5, 20, 7}}) {
    Preferences p;
    p.reservePercent = c.reserve;
    p.maxHoldMinutes = c.hold;
    p.orphanAgeHours = c.age;
    const Preferences n = p.normalized();
    EXPECT_EQ(n.reservePercent, c.wantReserve);
    EXPECT_EQ(n.maxHoldMinutes, c.wantHold);
    EXPECT_EQ(n.orphanAgeHours, c.wantAge);
  }

  Preferences p;
  p.projectRoots = {" ~/Code/ ", "\t\n", "/", "//", "~/Code", "/srv//", "~/Code///", "~/Other"};
  EXPECT_EQ(p.normalized().projectRoots, (std::vector<std::string>{"~/Code", "/", "/srv", "~/Other"}));
}

TEST(Preferences, DecodingWithoutUpdateChoiceMeansChecking) {
  Preferences p;
  p.checksForUpdates = false;
  p.reservePercent = 30;
  json j = p;
  EXPECT_EQ(j.get<Preferences>(), p);
  j.erase("checksForUpdates");
  p.checksForUpdates = true;
  EXPECT_EQ(j.get<Preferences>(), p);
  j.erase("launchAtLogin");
  EXPECT_THROW(j.get<Preferences>(), JSONDecodeError);
}

TEST(Preferences, AddedRootsAreAbbreviatedAndNotRepeated) {
  Preferences p;
  p.projectRoots = {"~/Code"};
  addProjectRoot(p, "/home/u/Work/", "/home/u");
  addProjectRoot(p, "/home/u/Code", "/home/u/");
  addProjectRoot(p, "/srv/git", "/home/u");
  EXPECT_EQ(p.projectRoots, (std::vector<std::string>{"~/Code", "~/Work", "/srv/git"}));
}

TEST(Preferences, ReserveExplanationNamesTheSizeWhenKnown) {
  Preferences p;
  p.reservePercent = 10;
  EXPECT_EQ(reserveExplanation(p, 16ull << 30),
            "Vantiro starts to hold agents when less than 10% of memory (1.6 GB) is available.");
  for (const auto unknown : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0)})
    EXPECT_EQ(reserveExplanation(p, unknown), "Vantiro starts to hold agents when less than 10% of memory is available.");
}
