#include <gtest/gtest.h>

#include "core/ui/CleanerText.hpp"

using namespace lumereth;
using namespace lumereth::ui;

namespace {

CleanupCandidate item(std::string path, std::uint64_t bytes, CleanupSafety safety) {
  return CleanupCandidate{std::move(path), bytes, std::nullopt, "rule", CleanupCategory::developer, safety, "Old.",
                          std::nullopt};
}

}  // namespace

TEST(CleanerText, ConfirmationGroupsTheSelectionBySafetyAndNamesRiskyItems) {
  const std::vector<CleanupCandidate> selected{item("/a", 2'000'000'000, CleanupSafety::risky),
                                               item("/b", 500'000'000, CleanupSafety::safe),
                                               item("/c", 500'000'000, CleanupSafety::safe)};
  const TrashConfirmation confirmation(selected);
  EXPECT_EQ(confirmation.title, "Move 3 items to the Trash?");
  EXPECT_EQ(confirmation.message,
            "This frees about 3 GB once you empty the Trash. Until then you can put everything back from the Trash.");
  EXPECT_EQ(confirmation.lines, (std::vector<TrashConfirmation::Line>{{CleanupSafety::safe, 2, 1'000'000'000},
                                                                      {CleanupSafety::risky, 1, 2'000'000'000}}));
  EXPECT_EQ(confirmation.risky, std::vector<CleanupCandidate>{selected[0]});
  EXPECT_EQ(TrashConfirmation({item("/b", 5, CleanupSafety::review)}).title, "Move 1 item to the Trash?");
}

TEST(CleanerText, ReportProgressAndAgeTexts) {
  const std::vector<CleanupCandidate> three{item("/a", 1'000'000, CleanupSafety::safe), item("/b", 1'000'000, CleanupSafety::safe),
                                            item("/c", 500'000, CleanupSafety::safe)};
  const std::pair<TrashReport, const char*> reports[] = {
      {{three, {{"/d", "No."}}}, "Moved 3 items (3 MB) to the Trash. 1 item could not be moved."},
      {{{three[0]}, {}}, "Moved 1 item (1 MB) to the Trash."},
      {{{}, {{"/d", "No."}, {"/e", "No."}}}, "Nothing was moved to the Trash. 2 items could not be moved."},
      {{}, "Nothing was moved to the Trash."},
  };
  for (const auto& [report, text] : reports) EXPECT_EQ(summary(report), text);

  EXPECT_EQ(foundText(ScanProgress{0.5, "Checking: x", 0, 0}), "Nothing found yet");
  EXPECT_EQ(foundText(ScanProgress{0.5, "Checking: x", 1, 2'500'000'000}), "Found 1 item · 2.5 GB so far");

  const Date now = dateFromSeconds(1'700'000'000);
  EXPECT_EQ(lastUsedText(std::nullopt, now), "Last used: unknown");
  EXPECT_EQ(lastUsedText(addSeconds(now, -90 * 86400.0), now), "Last used 3 months ago");

  EXPECT_EQ(categoryTitle(CleanupCategory::system), "Trash & Downloads");
  EXPECT_EQ(categorySubtitle(CleanupCategory::largeFiles), "Big files you may have forgotten about.");
  EXPECT_EQ(safetyExplanation(CleanupSafety::risky), "May contain your work. Vantiro never selects this for you.");
}
