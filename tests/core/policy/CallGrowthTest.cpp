#include <gtest/gtest.h>

#include <vector>

#include "PolicyFixtures.hpp"
#include "core/policy/CallGrowth.hpp"

using namespace policy_test;

namespace {

const WorkloadSignature kClaude(AgentKind::claudeCode, WorkloadSet{});
const WorkloadSignature kCodex(AgentKind::codex, WorkloadSet{});

CallGrowth::ResidentOf residentAs(std::uint64_t bytes) {
  return [bytes](const std::string&, std::optional<std::int32_t>) { return std::optional<std::uint64_t>(bytes); };
}

const CallGrowth::ResidentOf kNobody = [](const std::string&, std::optional<std::int32_t>) {
  return std::optional<std::uint64_t>();
};

auto everyone = [](const std::string&) { return true; };

}  // namespace

TEST(CallGrowth, LearnsTheLargestRecentGrowthOfCallsItSawRunning) {
  const Date t0 = dateFromSeconds(1'700'000'000);
  CallGrowth calls;
  // A call that ends before any sample saw it teaches nothing: its growth is unknown.
  calls.begin("a", kClaude, 100 * MiB, std::nullopt, t0);
  calls.end("a", t0);
  EXPECT_EQ(calls.expected(kClaude, t0), 0u);

  // Seen at its peak between two samples: the peak over where it began is learned.
  calls.begin("a", kClaude, 100 * MiB, std::nullopt, t0);
  calls.observe(residentAs(2 * GiB + 100 * MiB), t0);
  calls.observe(residentAs(500 * MiB), t0);
  calls.end("a", t0);
  EXPECT_EQ(calls.expected(kClaude, t0), 2 * GiB);
  EXPECT_EQ(calls.expected(kCodex, t0), 0u);

  // A smaller call does not lower it; it halves with every half-life.
  calls.begin("a", kClaude, 100 * MiB, std::nullopt, t0);
  calls.observe(residentAs(200 * MiB), t0);
  calls.end("a", t0);
  EXPECT_EQ(calls.expected(kClaude, t0), 2 * GiB);
  EXPECT_EQ(calls.expected(kClaude, addSeconds(t0, CallGrowth::kHalfLifeSeconds)), 1 * GiB);

  // A session that is gone ends its call, and what it grew by still counts.
  calls.begin("b", kCodex, 0, std::nullopt, t0);
  calls.observe(residentAs(1 * GiB), t0);
  calls.observe(kNobody, t0);
  EXPECT_EQ(calls.expected(kCodex, t0), 1 * GiB);
  EXPECT_FALSE(calls.inFlight(t0, everyone).anyBusy);

  // Still running, a call already teaches what it has grown by so far.
  const WorkloadSignature kCursor(AgentKind::cursor, WorkloadSet{});
  calls.begin("d", kCursor, 0, std::nullopt, t0);
  calls.observe(residentAs(700 * MiB), t0);
  EXPECT_EQ(calls.expected(kCursor, t0), 700 * MiB);
  calls.end("d", t0);

  // Learned under its tags, a growth also answers for the kind: a new agent asks before it has any.
  const WorkloadSignature tagged(AgentKind::gemini, WorkloadSet{WorkloadTag::devServer});
  calls.begin("c", tagged, 0, std::nullopt, t0);
  calls.observe(residentAs(3 * GiB), t0);
  calls.end("c", t0);
  EXPECT_EQ(calls.expected(WorkloadSignature(AgentKind::gemini, WorkloadSet{}), t0), 3 * GiB);
}

TEST(CallGrowth, ACallOfASessionNotYetSampledCountsInFullUntilItIsMet) {
  const Date t0 = dateFromSeconds(1'700'000'000);
  CallGrowth calls;
  calls.begin("a", kClaude, 0, std::nullopt, t0);
  calls.observe(residentAs(2 * GiB), t0);
  calls.end("a", t0);

  calls.begin("new", kClaude, std::nullopt, 4242, t0);
  EXPECT_EQ(calls.inFlight(t0, everyone).stillToGrow, 2 * GiB);
  EXPECT_TRUE(calls.inFlight(t0, everyone).anyBusy);
  // Found by its agent's pid, it is measured from where the sample met it.
  std::optional<std::int32_t> askedFor;
  calls.observe([&](const std::string&, std::optional<std::int32_t> pid) {
    askedFor = pid;
    return std::optional<std::uint64_t>(500 * MiB);
  }, t0);
  EXPECT_EQ(askedFor, 4242);
  calls.observe(residentAs(1 * GiB), t0);
  EXPECT_EQ(calls.inFlight(t0, everyone).stillToGrow, 2 * GiB - 524 * MiB);

  // Met late, well into its growth: it began where the session's older processes stand.
  CallGrowth late;
  late.begin("late", kCodex, std::nullopt, 4343, t0);
  late.observe(residentAs(1536 * MiB), addSeconds(t0, 6),
               [&](const std::string&, std::optional<std::int32_t>, Date began) {
                 EXPECT_EQ(began, t0);
                 return std::optional<std::uint64_t>(300 * MiB);
               });
  EXPECT_EQ(late.expected(kCodex, t0), 1236 * MiB);

  // Never met: dropped after a minute, teaching nothing.
  CallGrowth ghosts = calls;
  ghosts.end("new", t0);
  ghosts.begin("ghost", kClaude, std::nullopt, std::nullopt, t0);
  ghosts.observe(kNobody, addSeconds(t0, 59));
  EXPECT_TRUE(ghosts.inFlight(t0, everyone).anyBusy);
  ghosts.observe(kNobody, addSeconds(t0, 61));
  EXPECT_FALSE(ghosts.inFlight(t0, everyone).anyBusy);
  EXPECT_EQ(ghosts.expected(kClaude, t0), 2 * GiB);
}

TEST(CallGrowth, CallsInFlightCountWhatTheyStillHaveToGrowAndWhatTheyHold) {
  const Date t0 = dateFromSeconds(1'700'000'000);
  CallGrowth calls;
  calls.begin("a", kClaude, 0, std::nullopt, t0);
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
    copy.begin("b", kClaude, 1 * GiB, std::nullopt, t0);
    for (const std::uint64_t resident : c.samples) copy.observe(residentAs(resident), t0);
    const auto flight = copy.inFlight(t0, everyone);
    EXPECT_EQ(flight.stillToGrow, c.stillToGrow) << c.what;
    EXPECT_EQ(flight.anyBusy, c.busy) << c.what;
    EXPECT_EQ(copy.inFlight(t0, [](const std::string& s) { return s != "b"; }).stillToGrow, 0u) << c.what;
  }
}

TEST(CallGrowth, RemembersABoundedNumberOfKindsAndForgetsTheOneLearnedLongestAgo) {
  const Date t0 = dateFromSeconds(1'700'000'000);
  const auto& tags = allCases<WorkloadTag>();
  // Distinct tag sets make distinct kinds of work; the first grows least.
  auto signature = [&](std::size_t n) {
    std::vector<WorkloadTag> set;
    for (std::size_t bit = 0; bit < tags.size(); ++bit)
      if ((n + 1) >> bit & 1) set.push_back(tags[bit]);
    return WorkloadSignature(AgentKind::codex, set);
  };
  CallGrowth calls;
  for (std::size_t n = 0; n < CallGrowth::kMaxSignatures + 10; ++n) {
    const Date at = addSeconds(t0, static_cast<double>(n));
    calls.begin("a", signature(n), 0, std::nullopt, at);
    calls.observe(residentAs((n + 1) * MiB), at);
    calls.end("a", at);
  }
  const Date end = addSeconds(t0, static_cast<double>(CallGrowth::kMaxSignatures + 10));
  // Its own record is gone; the kind's, kept fresh by every call, answers for it.
  EXPECT_GT(calls.expected(signature(0), end), 100 * MiB);
  const std::size_t last = CallGrowth::kMaxSignatures + 9;
  EXPECT_NEAR(static_cast<double>(calls.expected(signature(last), end)), static_cast<double>((last + 1) * MiB), 1.0 * MiB);
}
