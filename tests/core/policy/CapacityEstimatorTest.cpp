#include <gtest/gtest.h>

#include <cmath>

#include "core/policy/CapacityEstimator.hpp"

using namespace lumereth;

namespace {

constexpr std::uint64_t MiB = 1024ull * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

SystemSnapshot machine(std::uint64_t physical, std::uint64_t available, std::uint64_t swapUsed = 0,
                       PressureLevel pressure = PressureLevel::normal, std::int64_t cores = 8, double load = 1) {
  SystemSnapshot s;
  s.timestamp = dateFromSeconds(1'700'000'000);
  s.memory.physicalBytes = physical;
  s.memory.availableBytes = available;
  s.memory.swapUsedBytes = swapUsed;
  s.memory.pressure = pressure;
  s.cpu.coreCount = cores;
  s.cpu.loadAverage1 = load;
  return s;
}

}  // namespace

TEST(CapacityEstimator, CountsAgentsAndNamesTheLimit) {
  // Quarter reserve and eighth swap start keep the byte figures exact.
  PolicySettings settings;
  settings.memoryReserveFraction = 0.25;
  settings.swapPenaltyStartFraction = 0.125;
  struct Case {
    const char* name;
    SystemSnapshot snapshot;
    std::int64_t light, heavy, available;
    Headroom::Limit limit;
    const char* summary;
  };
  const Case cases[] = {
      {"light only", machine(16 * GiB, 7 * GiB), 6, 0, 3 * GiB, Headroom::Limit::none, "Room for about 6 more agents."},
      {"both", machine(32 * GiB, 21 * GiB), 26, 2, 13 * GiB, Headroom::Limit::none, "Room for about 26 more agents (2 heavy)."},
      {"singular", machine(32 * GiB, 14 * GiB + 512 * MiB), 13, 1, 6 * GiB + 512 * MiB, Headroom::Limit::none,
       "Room for about 13 more agents (1 heavy)."},
      {"one light", machine(16 * GiB, 4 * GiB + 600 * MiB), 1, 0, 600 * MiB, Headroom::Limit::none, "Room for about 1 more agent."},
      {"below reserve", machine(16 * GiB, 3 * GiB), 0, 0, 0, Headroom::Limit::memory, "No room for another agent."},
      {"swap penalty", machine(16 * GiB, 7 * GiB, 4 * GiB), 4, 0, 2 * GiB, Headroom::Limit::swap, "Room for about 4 more agents."},
      {"swap below start", machine(16 * GiB, 7 * GiB, 1 * GiB), 6, 0, 3 * GiB, Headroom::Limit::none, "Room for about 6 more agents."},
      {"pressure", machine(16 * GiB, 15 * GiB, 0, PressureLevel::warning), 0, 0, 0, Headroom::Limit::memory,
       "Memory pressure leaves no room for another agent."},
      {"cpu over pressure", machine(16 * GiB, 15 * GiB, 0, PressureLevel::critical, 8, 12.5), 0, 0, 0, Headroom::Limit::cpu,
       "CPU load is too high for another agent."},
      {"load at the limit", machine(16 * GiB, 7 * GiB, 0, PressureLevel::normal, 8, 12.0), 6, 0, 3 * GiB, Headroom::Limit::none,
       "Room for about 6 more agents."},
      {"no cores count as one", machine(16 * GiB, 7 * GiB, 0, PressureLevel::normal, 0, 1.6), 0, 0, 0, Headroom::Limit::cpu,
       "CPU load is too high for another agent."},
      {"nothing known", machine(0, 0, 0, PressureLevel::normal, 0, 0), 0, 0, 0, Headroom::Limit::memory, "No room for another agent."},
  };
  const CapacityEstimator estimator(settings);
  const FootprintLearner learner;
  for (const auto& c : cases) {
    const Headroom h = estimator.estimate(c.snapshot, learner);
    EXPECT_EQ(h.additionalLightAgents, c.light) << c.name;
    EXPECT_EQ(h.additionalHeavyAgents, c.heavy) << c.name;
    EXPECT_EQ(h.availableBytes, c.available) << c.name;
    EXPECT_EQ(h.limitingFactor, c.limit) << c.name;
    EXPECT_EQ(h.summary, c.summary) << c.name;
  }
}

TEST(CapacityEstimator, ClampsUnusableSettings) {
  PolicySettings s;
  s.memoryReserveFraction = 1.0;  // at most 0.95 here
  const auto h = CapacityEstimator(s).estimate(machine(16 * GiB, 16 * GiB), FootprintLearner());
  EXPECT_EQ(h.additionalLightAgents, 1);
  EXPECT_NEAR(static_cast<double>(h.availableBytes), 0.05 * 16 * GiB, 1);

  for (double bad : {std::nan(""), -3.0, HUGE_VAL}) {
    s = PolicySettings{};
    s.memoryReserveFraction = bad;
    s.swapPenaltyMultiplier = bad;
    s.swapPenaltyStartFraction = bad;
    s.cpuLoadLimitPerCore = bad;
    const auto r = CapacityEstimator(s).estimate(machine(16 * GiB, 8 * GiB, 20 * GiB, PressureLevel::normal, 4, 0), FootprintLearner());
    EXPECT_GE(r.availableBytes, 0) << bad;
    EXPECT_GE(r.additionalLightAgents, 0) << bad;
    EXPECT_FALSE(r.summary.empty()) << bad;
  }
  // Lightest footprint configured as zero: no division, no agents counted.
  s = PolicySettings{};
  s.lightAgentMemoryBytes = 0;
  EXPECT_EQ(CapacityEstimator(s).estimate(machine(16 * GiB, 15 * GiB), FootprintLearner()).additionalLightAgents, 0);
}
