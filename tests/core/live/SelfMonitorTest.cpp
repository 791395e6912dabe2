#include <gtest/gtest.h>

#include "core/live/SelfMonitor.hpp"

using namespace lumereth;

namespace {

constexpr std::int32_t kOwn = 42;

SystemSnapshot snapshotAt(double seconds, double cpuPercent, std::uint64_t resident, std::int32_t pid = kOwn) {
  SystemSnapshot s;
  s.timestamp = dateFromSeconds(seconds);
  ProcessSample other;
  other.pid = 7;
  other.cpuPercent = 90;
  other.residentBytes = 1u << 30;
  ProcessSample own;
  own.pid = pid;
  own.cpuPercent = cpuPercent;
  own.residentBytes = resident;
  own.footprintBytes = resident * 10;  // the monitor reads resident size, not footprint
  s.processes = {other, own};
  return s;
}

}  // namespace

TEST(SelfMonitor, SnapshotWithoutOwnProcessChangesNothing) {
  SelfMonitor monitor(kOwn, 10);
  monitor.observe(snapshotAt(100, 1, 1000));
  const SelfMonitor before = monitor;
  EXPECT_FALSE(monitor.observe(snapshotAt(200, 50, 5000, /*pid=*/43)));
  EXPECT_EQ(monitor, before);
}

TEST(SelfMonitor, FirstObservationOnlyOpensTheWindow) {
  SelfMonitor monitor(kOwn, 0);
  EXPECT_FALSE(monitor.observe(snapshotAt(100, 80, 1000)));
  EXPECT_EQ(monitor.samples, 1);
  EXPECT_EQ(monitor.cpuSeconds, 0);
  const auto report = monitor.observe(snapshotAt(102, 0.5, 2000));
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, (SelfMonitor::Report{0.5, 2000, 2, false}));
}

TEST(SelfMonitor, WindowClosesExactlyAtItsLengthAndNextWindowStartsFromThere) {
  SelfMonitor monitor(kOwn, 10);
  monitor.observe(snapshotAt(100, 0, 3000));
  EXPECT_FALSE(monitor.observe(snapshotAt(104, 2, 1000)));
  EXPECT_FALSE(monitor.observe(snapshotAt(103, 50, 1000)));  // clock went back: no time added
  const auto report = monitor.observe(snapshotAt(110, 0.5, 1000));
  ASSERT_TRUE(report);
  // 4 s at 2 % and 7 s at 0.5 % over 11 covered seconds.
  EXPECT_DOUBLE_EQ(report->averageCPUPercent, (4 * 2 + 7 * 0.5) / 11);
  EXPECT_EQ(report->peakResidentBytes, 3000u);
  EXPECT_EQ(report->sampleCount, 4);

  EXPECT_FALSE(monitor.observe(snapshotAt(115, 4, 10)));
  const auto next = monitor.observe(snapshotAt(120, 4, 20));
  ASSERT_TRUE(next);
  EXPECT_DOUBLE_EQ(next->averageCPUPercent, 4);
  EXPECT_EQ(next->peakResidentBytes, 20u);
  EXPECT_EQ(next->sampleCount, 2);
}

TEST(SelfMonitor, WindowWithoutCoveredTimeStaysOpen) {
  SelfMonitor monitor(kOwn, 10);
  monitor.observe(snapshotAt(100, 1, 1));
  EXPECT_FALSE(monitor.observe(snapshotAt(100, 1, 1)));
  monitor.window = 0;
  EXPECT_FALSE(monitor.observe(snapshotAt(99, 1, 1)));
  EXPECT_TRUE(monitor.observe(snapshotAt(101, 1, 1)));
}

TEST(SelfMonitor, BudgetIsExceededOnlyStrictlyAbove) {
  struct Case { double cpu; std::uint64_t resident; bool over; };
  for (const Case& c : {Case{1.0, 83'886'080, false}, Case{1.0, 83'886'081, true}, Case{1.0000001, 0, true}}) {
    SelfMonitor monitor(kOwn, 1);
    monitor.observe(snapshotAt(0, 0, 0));
    const auto report = monitor.observe(snapshotAt(1, c.cpu, c.resident));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->isOverBudget, c.over) << c.cpu << " " << c.resident;
  }
}

TEST(SelfMonitor, SummaryText) {
  struct Case { SelfMonitor::Report report; const char* text; };
  const Case cases[] = {
      {{1, 50u << 20, 600, false}, "Vantiro used 1.0% CPU on average and 50 MB at most over 600 samples"},
      {{0.5, (1u << 20) - 1, 3, false}, "Vantiro used 0.5% CPU on average and 0 MB at most over 3 samples"},
      {{0.004, 0, 1, false}, "Vantiro used 0.0% CPU on average and 0 MB at most over 1 samples"},
      {{0.125, 0, 1, false}, "Vantiro used 0.13% CPU on average and 0 MB at most over 1 samples"},
      {{12.345678, 90u << 20, 2, true}, "Vantiro used 12.35% CPU on average and 90 MB at most over 2 samples (over budget)"},
      {{1e20, 0, 2, true}, "Vantiro used 100000000000000000000.0% CPU on average and 0 MB at most over 2 samples (over budget)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.report.summary(), c.text);
}
