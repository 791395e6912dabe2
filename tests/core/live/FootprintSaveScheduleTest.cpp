#include <gtest/gtest.h>

#include "core/live/FootprintSaveSchedule.hpp"

using namespace lumereth;

namespace {

const WorkloadSignature kSignature(AgentKind::codex, std::vector<WorkloadTag>{});

Date at(double seconds) { return dateFromSeconds(1'700'000'000 + seconds); }

FootprintLearner withRecordValue(double memory) {
  return FootprintLearner({FootprintRecord{kSignature, memory, 1, 1, at(0)}});
}

FootprintLearner withPeak(const FootprintLearner& base, std::uint64_t memory) {
  return FootprintLearner(base.records(), {ActiveFootprintPeak{"pid:1", kSignature, memory, 1}});
}

}  // namespace

TEST(FootprintSaveSchedule, RecordsChangingEveryTickAreWrittenThirtySecondsAfterTheFirstChange) {
  FootprintSaveSchedule schedule(withRecordValue(0), at(0), 30, 300, false);
  EXPECT_FALSE(schedule.shouldSave(withRecordValue(0), at(5)));
  for (int t = 10; t < 40; ++t) {
    const auto learner = withRecordValue(t);
    EXPECT_TRUE(schedule.isDirty(learner));
    EXPECT_FALSE(schedule.shouldSave(learner, at(t))) << t;
  }
  EXPECT_TRUE(schedule.shouldSave(withRecordValue(40), at(40)));
  schedule.didSave(withRecordValue(40), at(40));
  EXPECT_FALSE(schedule.isDirty(withRecordValue(40)));
  EXPECT_FALSE(schedule.recordsChangedAt);

  // Records that go back to what was written forget the pending change.
  EXPECT_FALSE(schedule.shouldSave(withRecordValue(41), at(41)));
  EXPECT_FALSE(schedule.shouldSave(withRecordValue(40), at(42)));
  EXPECT_FALSE(schedule.shouldSave(withRecordValue(41), at(71)));
  EXPECT_TRUE(schedule.shouldSave(withRecordValue(41), at(101)));
}

TEST(FootprintSaveSchedule, PeaksAloneAreWrittenEveryFiveMinutes) {
  const auto base = withRecordValue(1);
  FootprintSaveSchedule schedule(base, at(0), 30, 300, false);
  for (int round = 0; round < 2; ++round) {
    const double start = round * 300.0;
    for (double t = start + 1; t < start + 300; t += 1)
      ASSERT_FALSE(schedule.shouldSave(withPeak(base, static_cast<std::uint64_t>(t)), at(t))) << t;
    const auto learner = withPeak(base, static_cast<std::uint64_t>(start + 300));
    ASSERT_TRUE(schedule.shouldSave(learner, at(start + 300)));
    schedule.didSave(learner, at(start + 300));
  }
  EXPECT_FALSE(schedule.shouldSave(withPeak(base, 600), at(10'000)));  // unchanged since the save
}

TEST(FootprintSaveSchedule, OutdatedFileIsWrittenAtOnce) {
  const auto learner = withRecordValue(1);
  FootprintSaveSchedule schedule(learner, at(0), 30, 300, true);
  EXPECT_TRUE(schedule.isDirty(learner));
  EXPECT_TRUE(schedule.shouldSave(learner, at(0)));
  schedule.didSave(learner, at(0));
  EXPECT_FALSE(schedule.isDirty(learner));
  EXPECT_FALSE(schedule.shouldSave(learner, at(1000)));
}
