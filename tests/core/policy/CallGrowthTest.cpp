#include <gtest/gtest.h>

#include <vector>

#include "PolicyFixtures.hpp"
#include "core/policy/CallGrowth.hpp"

using namespace policy_test;

namespace {

const WorkloadSignature kClaude(AgentKind::claudeCode, WorkloadSet{});
const WorkloadSignature kCodex(AgentKind::codex, WorkloadSet{});

auto residentAs(std::uint64_t bytes) {
  return [bytes](const std::string&) { return std::optional<std::uint64_t>(bytes); };
}

auto everyone = [](const std::string&) { return true; };

}  // namespace

TEST(CallGrowth, LearnsTheLargestRecentGrowthOfCallsItSawRunning) {
  const Date t0 = dateFromSeconds(1'700'000'000);
  CallGrowth calls;
  // A call that ends before any sample saw it teaches nothing: its growth is unknown.
  calls.begin("a", kClaude, 100 * MiB, t0);
  calls.end("a", t0);
  EXPECT_EQ(calls.expected(kClaude, t0), 0u);

  // Seen at its peak between two samples: the peak over where it began is learned.
  calls.begin("a", kClaude, 100 * MiB, t0);
  calls.observe(residentAs(2 * GiB + 100 * MiB), t0);
  calls.observe(residentAs(500 * MiB), t0);
  calls.end("a", t0);
  EXPECT_EQ(calls.expected(kClaude, t0), 2 * GiB);
  EXPECT_EQ(calls.expected(kCodex, t0), 0u);

  // A smaller call does not lower it; it halves with every half-life.
  calls.begin("a", kClaude, 100 * MiB, t0);
  calls.observe(residentAs(200 * MiB), t0);
  calls.end("a", t0);
  EXPECT_EQ(calls.expected(kClaude, t0), 2 * GiB);
  EXPECT_EQ(calls.expected(kClaude, addSeconds(t0, CallGrowth::kHalfLifeSeconds)), 1 * GiB);

  // A session that is gone ends its call, and what it grew by still counts.
  calls.begin("b", kCodex, 0, t0);
  calls.observe(residentAs(1 * GiB), t0);
  calls.observe([](const std::string&) { return std::optional<std::uint64_t>(); }, t0);
  EXPECT_EQ(calls.expected(kCodex, t0), 1 * GiB);
  EXPECT_FALSE(calls.inFlight(t0, everyone).anyBusy);
}

TEST(CallGrowth, CallsInFlightCountWhatTheyStillHaveToGrowAndWhatTheyHold) {
  const Date t0 = dateFromSeconds(1'700'000'000);
  CallGrowth calls;
  calls.begin("a", kClaude, 0, t0);
  calls.observe(residentAs(2 * GiB), t0);
  calls.end("a", t0);  // claude calls grow by 2 GiB

  struct Case {
    const char* what;
    std::vector<std::uint64_t> samples;  // of the call's session, which began at 1 GiB
    std::uint64_t stillToGrow;
    bool busy;
  };
  for (const Case& c : {Case{"just begun", {1 * GiB}, 2 * GiB, true},
                        Case{"half grown", {2 * GiB}, 1 * GiB, true},
                        Case{"nearly grown, holding it", {2 * GiB + 768 * MiB}, 0, true},
                        Case{"grown and fallen back", {3 * GiB, 1 * GiB + 32 * MiB}, 0, false},
                        Case{"below where it began", {512 * MiB}, 2 * GiB, true}}) {
    CallGrowth copy = calls;
    copy.begin("b", kClaude, 1 * GiB, t0);
    for (const std::uint64_t resident : c.samples) copy.observe(residentAs(resident), t0);
    const auto flight = copy.inFlight(t0, everyone);
    EXPECT_EQ(flight.stillToGrow, c.stillToGrow) << c.what;
    EXPECT_EQ(flight.anyBusy, c.busy) << c.what;
    EXPECT_EQ(copy.inFlight(t0, [](const std::string& s) { return s != "b"; }).stillToGrow, 0u) << c.what;
  }
}
