#include <gtest/gtest.h>

#include <cmath>

#include "core/common/Saturating.hpp"
#include "core/policy/ExternalPressure.hpp"

using namespace lumereth;

namespace {

ProcessSample proc(std::int32_t pid, std::uint64_t resident, std::optional<std::uint64_t> footprint = std::nullopt) {
  ProcessSample p;
  p.pid = pid;
  p.residentBytes = resident;
  p.footprintBytes = footprint;
  return p;
}

}  // namespace

TEST(ExternalPressure, AttributionCountsEachAgentProcessOnce) {
  SystemSnapshot snap;
  snap.processes = {proc(1, 100), proc(2, 50, 70), proc(3, 1000)};
  AgentSession a, b;
  a.processes = {proc(1, 100), proc(2, 50, 70)};
  b.processes = {proc(2, 50, 70), proc(9, 5000)};  // pid 9 is not in the snapshot
  const PressureAttribution att(snap, {a, b});
  EXPECT_EQ(att.agentBytes, 100u + 70u + 5000u);
  EXPECT_EQ(att.attributedBytes, att.agentBytes);  // never below the agents' share
  EXPECT_EQ(att.agentShare(), 1.0);

  snap.processes = {proc(1, kMaxBytes), proc(2, 5)};
  EXPECT_EQ(PressureAttribution(snap, {}).attributedBytes, kMaxBytes);
  EXPECT_EQ(PressureAttribution(snap, {}).agentShare(), 0.0);
  EXPECT_EQ(PressureAttribution(SystemSnapshot{}, {}).agentShare(), std::nullopt);
}

TEST(ExternalPressure, UnderItsOwnLimitOnlyWhatSharesTheLimitCounts) {
  // The app and an agent in a 3 GiB container; a compiler outside it holds 10 GiB of the host's memory.
  SystemSnapshot snap;
  ProcessSample agent = proc(1, 1ull << 30), inside = proc(2, 512ull << 20), outside = proc(3, 10ull << 30);
  agent.memoryLimitGroup = inside.memoryLimitGroup = "/box";
  snap.processes = {agent, inside, outside};
  AgentSession session;
  session.processes = {agent};
  EXPECT_LT(*PressureAttribution(snap, {session}).agentShare(), 0.25);  // the host's view: others fill it
  snap.ownMemoryLimit = "/box";
  EXPECT_NEAR(*PressureAttribution(snap, {session}).agentShare(), 2.0 / 3.0, 1e-9);
}

TEST(ExternalPressure, RuleClampsItsShares) {
  EXPECT_EQ(ExternalPressureRule(0.4, 0.3), ExternalPressureRule(0.4, 0.4));
  const ExternalPressureRule wild(-1, 7);
  EXPECT_EQ(wild.enterBelowShare, 0);
  EXPECT_EQ(wild.leaveAtShare, 1);
  const ExternalPressureRule nan(std::nan(""), std::nan(""));
  EXPECT_EQ(nan.enterBelowShare, 0);
  EXPECT_EQ(nan.leaveAtShare, 0);
  EXPECT_EQ(ExternalPressureRule(PolicySettings{}), ExternalPressureRule(0.25, 0.35));
}

TEST(ExternalPressure, HysteresisBetweenEnterAndLeave) {
  const ExternalPressureRule rule(PolicySettings{});
  struct Case {
    std::uint64_t agent, attributed;
    bool before, expected;
  };
  const Case cases[] = {
      {30, 100, false, false}, {30, 100, true, true},   {20, 100, false, true}, {25, 100, false, false},
      {35, 100, true, false},  {34, 100, true, true},   {0, 0, true, false},    {0, 100, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rule.isExternal(PressureAttribution(c.agent, c.attributed), c.before), c.expected)
        << c.agent << "/" << c.attributed << " before=" << c.before;
}
