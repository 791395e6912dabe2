#include <gtest/gtest.h>

#include <map>

#include "core/live/SessionRegistry.hpp"

using namespace lumereth;

namespace {

const Date t0 = dateFromSeconds(1'700'000'000);

AgentSession agent(std::int32_t root, AgentKind kind, std::optional<std::string> dir, std::vector<std::int32_t> children = {}) {
  AgentSession s;
  s.id = "pid:" + std::to_string(root);
  s.kind = kind;
  s.rootPID = root;
  s.workingDirectory = std::move(dir);
  for (std::int32_t pid : children) {
    ProcessSample p;
    p.pid = pid;
    s.processes.push_back(p);
  }
  return s;
}

GateRequest request(std::string id, std::optional<std::int32_t> pid = std::nullopt, std::optional<std::string> dir = std::nullopt,
                    AgentKind kind = AgentKind::claudeCode) {
  GateRequest r;
  r.sessionId = std::move(id);
  r.agent = kind;
  r.agentPID = pid;
  r.workingDirectory = std::move(dir);
  return r;
}

GateResponse hold(std::string reason) { return GateResponse{GateDecision::hold, 2000, std::move(reason)}; }

}  // namespace

TEST(SessionRegistry, BindsByAncestryThenByWorkingDirectory) {
  // 300 → 200 → 101 (a child of the session rooted at 100) → 1
  const std::map<std::int32_t, std::int32_t> parents{{300, 200}, {200, 101}, {101, 100}, {100, 1}, {400, 400}};
  const SessionRegistry::ParentLookup lookup = [&](std::int32_t pid) -> std::optional<std::int32_t> {
    auto it = parents.find(pid);
    return it == parents.end() ? std::nullopt : std::optional(it->second);
  };
  struct Case {
    const char* name;
    GateRequest req;
    bool withLookup;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"grandchild with lookup", request("g", 300), true, "pid:100"},
      {"grandchild without lookup", request("g", 300), false, std::nullopt},
      {"without lookup, by directory", request("g", 300, "/work/app/"), false, "pid:100"},
      {"direct child", request("g", 101), false, "pid:100"},
      {"pid 1 falls back to the directory", request("g", 1, "/work/app"), true, "pid:100"},
      {"own parent ends the walk", request("g", 400), true, std::nullopt},
      {"directory of another kind", request("g", std::nullopt, "/work/app", AgentKind::codex), true, std::nullopt},
      {"two sessions share a directory", request("g", std::nullopt, "/work/shared"), true, std::nullopt},
      {"root directory stays root", request("g", std::nullopt, "///"), true, "pid:700"},
      {"empty directory", request("g", std::nullopt, ""), true, std::nullopt},
  };
  for (const auto& c : cases) {
    SessionRegistry reg(600);
    reg.reconcile({agent(100, AgentKind::claudeCode, "/work/app", {100, 101}),
                   agent(500, AgentKind::claudeCode, "/work/shared/", {}),
                   agent(600, AgentKind::claudeCode, "/work/shared", {}), agent(700, AgentKind::claudeCode, "/", {})},
                  t0);
    const auto r = reg.resolve(c.req, t0, c.withLookup ? lookup : SessionRegistry::ParentLookup{});
    EXPECT_EQ(r.sessionID, c.expected) << c.name;
    EXPECT_EQ(r.policyID, c.expected.value_or("g")) << c.name;
    EXPECT_EQ(reg.hasPending(), !c.expected) << c.name;
    EXPECT_EQ(reg.session("g"), c.expected) << c.name;
  }
}

TEST(SessionRegistry, AncestryWalkStopsAfterThirtyTwoLookups) {
  // A chain 1000 → 999 → … → 960; the session owns the pid `depth` steps up from the agent.
  const SessionRegistry::ParentLookup lookup = [](std::int32_t pid) { return std::optional(pid - 1); };
  for (auto [depth, found] : {std::pair{31, true}, std::pair{32, false}}) {
    SessionRegistry reg(600);
    reg.reconcile({agent(1000 - depth, AgentKind::codex, std::nullopt)}, t0);
    EXPECT_EQ(reg.resolve(request("g", 1000), t0, lookup).sessionID.has_value(), found) << depth;
  }
}

TEST(SessionRegistry, UnmatchedIdsWaitThenBindOrExpire) {
  SessionRegistry reg(600);
  reg.reconcile({}, t0);
  EXPECT_TRUE(reg.resolve(request("early", 42), t0).isNewUnmatched);
  EXPECT_FALSE(reg.resolve(request("early", 42), addSeconds(t0, 1)).isNewUnmatched);
  reg.record(hold("wait"), GateEvent::preToolUse, {"early", std::nullopt, false}, addSeconds(t0, 1));
  EXPECT_TRUE(reg.resolve(request("late", std::nullopt, "/x"), t0).isNewUnmatched);

  // The session of "early" appears: it binds, and its activity moves with it.
  EXPECT_EQ(reg.reconcile({agent(42, AgentKind::claudeCode, std::nullopt)}, addSeconds(t0, 2)), std::vector<std::string>{"early"});
  EXPECT_EQ(reg.session("early"), "pid:42");
  ASSERT_TRUE(reg.activity("pid:42"));
  EXPECT_EQ(reg.activity("pid:42")->holdReason, "wait");
  EXPECT_FALSE(reg.activity("early"));
  EXPECT_EQ(reg.resolve(request("early"), addSeconds(t0, 3)), (SessionRegistry::Resolution{"pid:42", "pid:42", false}));

  // "late" was last seen at t0: still pending at exactly 600 s, gone (and returned once) after.
  EXPECT_TRUE(reg.reconcile({agent(42, AgentKind::claudeCode, std::nullopt)}, addSeconds(t0, 600)).empty());
  EXPECT_TRUE(reg.hasPending());
  EXPECT_EQ(reg.reconcile({agent(42, AgentKind::claudeCode, std::nullopt)}, addSeconds(t0, 600.5)), std::vector<std::string>{"late"});
  EXPECT_TRUE(reg.reconcile({agent(42, AgentKind::claudeCode, std::nullopt)}, addSeconds(t0, 700)).empty());
  EXPECT_FALSE(reg.hasPending());

  // The session ends: its binding and activity go.
  reg.reconcile({}, addSeconds(t0, 701));
  EXPECT_FALSE(reg.session("early"));
  EXPECT_FALSE(reg.activity("pid:42"));
}

TEST(SessionRegistry, BoundGateFollowsItsProcessToAnotherSession) {
  SessionRegistry reg(600);
  reg.reconcile({agent(10, AgentKind::codex, std::nullopt, {10, 11}), agent(20, AgentKind::codex, std::nullopt, {20})}, t0);
  EXPECT_EQ(reg.resolve(request("g", 11), t0).policyID, "pid:10");
  reg.record(GateResponse::allow(), GateEvent::preToolUse, {"pid:10", "pid:10", false}, t0);
  reg.reconcile({agent(10, AgentKind::codex, std::nullopt, {10}), agent(20, AgentKind::codex, std::nullopt, {20, 11})}, t0);
  EXPECT_EQ(reg.resolve(request("g", 11), t0).policyID, "pid:20");
  EXPECT_TRUE(reg.activity("pid:10"));  // activities are not moved by a rebind
  EXPECT_FALSE(reg.activity("pid:20"));
  EXPECT_EQ(reg.resolve(request("g"), t0).policyID, "pid:20");
}

TEST(SessionRegistry, MergingActivityKeepsTheNewerRecord) {
  for (bool sessionIsNewer : {false, true}) {
    SessionRegistry reg(600);
    reg.reconcile({agent(5, AgentKind::codex, std::nullopt)}, t0);
    const SessionRegistry::Resolution own{"pid:5", "pid:5", false};
    reg.record(GateResponse::allow(), GateEvent::preToolUse, own, addSeconds(t0, 1));
    reg.resolve(request("g", std::nullopt, "/elsewhere", AgentKind::codex), t0);
    reg.record(hold("gate"), GateEvent::preToolUse, {"g", std::nullopt, true}, addSeconds(t0, 2));
    reg.record(GateResponse::allow(), GateEvent::preToolUse, {"g", std::nullopt, false}, addSeconds(t0, 3));
    if (sessionIsNewer) reg.record(hold("own"), GateEvent::preToolUse, own, addSeconds(t0, 4));
    reg.reconcile({agent(5, AgentKind::codex, "/elsewhere")}, addSeconds(t0, 5));
    const auto a = reg.activity("pid:5");
    ASSERT_TRUE(a);
    if (sessionIsNewer) {
      EXPECT_EQ(a->holdReason, "own");
      EXPECT_EQ(a->lastAllowed, addSeconds(t0, 1));
    } else {
      EXPECT_EQ(a->lastRequest, addSeconds(t0, 3));
      EXPECT_EQ(a->firstSeen, addSeconds(t0, 1));  // the earlier of the two
      EXPECT_EQ(a->lastAllowed, addSeconds(t0, 3));
    }
  }
}

TEST(SessionRegistry, RecordTracksHoldsAndReportsChanges) {
  SessionRegistry reg(600);
  reg.reconcile({agent(7, AgentKind::codex, std::nullopt)}, t0);
  const SessionRegistry::Resolution r{"pid:7", "pid:7", false};
  EXPECT_TRUE(reg.record(hold("first"), GateEvent::preToolUse, r, t0));
  EXPECT_FALSE(reg.record(hold("second"), GateEvent::preToolUse, r, addSeconds(t0, 5)));
  auto a = *reg.activity("pid:7");
  EXPECT_EQ(a.holdStarted, t0);
  EXPECT_EQ(a.lastHold, addSeconds(t0, 5));
  EXPECT_EQ(a.holdReason, "second");
  EXPECT_EQ(a.lastAllowed, std::nullopt);

  EXPECT_EQ(reg.gateState("pid:7", addSeconds(t0, 17), 12), GateState::held);
  EXPECT_EQ(reg.gateState("pid:7", addSeconds(t0, 17.5), 12), GateState::running);  // the gate stopped asking
  EXPECT_EQ(reg.gateState("pid:8", t0, 12), GateState::unknown);

  EXPECT_TRUE(reg.record(GateResponse::allow(), GateEvent::stop, r, addSeconds(t0, 6)));
  a = *reg.activity("pid:7");
  EXPECT_EQ(a.lastAllowed, std::nullopt);  // a stop is not an allowed step of work
  EXPECT_EQ(a.holdStarted, std::nullopt);
  EXPECT_TRUE(reg.record(hold("again"), GateEvent::preToolUse, r, addSeconds(t0, 7)));
  EXPECT_TRUE(reg.record(GateResponse::allow(), GateEvent::preToolUse, r, addSeconds(t0, 8)));
  EXPECT_EQ(reg.activity("pid:7")->lastAllowed, addSeconds(t0, 8));

  // Unmatched ids keep activity but never report a change.
  EXPECT_FALSE(reg.record(hold("x"), GateEvent::preToolUse, {"gate", std::nullopt, true}, t0));
}

TEST(SessionRegistry, ClearingHoldsTouchesOnlyHeldActivities) {
  SessionRegistry reg(600);
  reg.reconcile({agent(1, AgentKind::codex, std::nullopt), agent(2, AgentKind::codex, std::nullopt), agent(3, AgentKind::codex, std::nullopt)}, t0);
  for (const char* id : {"pid:1", "pid:2"}) reg.record(hold("h"), GateEvent::preToolUse, {id, id, false}, t0);
  reg.record(GateResponse::allow(), GateEvent::preToolUse, {"pid:3", "pid:3", false}, t0);
  const auto untouched = *reg.activity("pid:3");
  reg.clearHold("pid:1");
  EXPECT_EQ(reg.gateState("pid:1", t0, 10), GateState::running);
  EXPECT_EQ(reg.activity("pid:1")->holdReason, std::nullopt);
  EXPECT_EQ(reg.gateState("pid:2", t0, 10), GateState::held);
  reg.clearAllHolds();
  EXPECT_EQ(reg.gateState("pid:2", t0, 10), GateState::running);
  EXPECT_EQ(*reg.activity("pid:3"), untouched);
  reg.clearHold("nobody");
}

TEST(SessionRegistry, AWaitingIdThatNamesANewSessionBecomesItsOwn) {
  SessionRegistry reg(600);
  reg.reconcile({}, t0);
  EXPECT_TRUE(reg.resolve(request("pid:42"), t0).isNewUnmatched);
  reg.record(hold("wait"), GateEvent::preToolUse, {"pid:42", std::nullopt, false}, t0);

  const std::vector sessions{agent(42, AgentKind::claudeCode, std::nullopt)};
  EXPECT_TRUE(reg.reconcile(sessions, addSeconds(t0, 1)).empty());
  EXPECT_FALSE(reg.hasPending());
  // Long after it would have expired as a waiting id, it is still the session with its activity.
  EXPECT_TRUE(reg.reconcile(sessions, addSeconds(t0, 1000)).empty());
  ASSERT_TRUE(reg.activity("pid:42"));
  EXPECT_EQ(reg.activity("pid:42")->holdReason, "wait");
  EXPECT_EQ(reg.resolve(request("pid:42"), addSeconds(t0, 1001)), (SessionRegistry::Resolution{"pid:42", "pid:42", false}));
}

TEST(SessionRegistry, AFloodOfIdsPushesOutTheLongestUnseenAndTicksExpireTheOldest) {
  SessionRegistry reg(600);
  const std::vector sessions{agent(42, AgentKind::claudeCode, "/w")};
  reg.reconcile(sessions, t0);
  for (std::size_t i = 0; i < SessionRegistry::kMaxPending; ++i)
    reg.resolve(request("id-" + std::to_string(i), 7), addSeconds(t0, 0.1 * static_cast<double>(i)));
  reg.resolve(request("id-0", 7), addSeconds(t0, 200));  // seen again: now the most recent
  EXPECT_TRUE(reg.resolve(request("new-a", 7), addSeconds(t0, 201)).isNewUnmatched);
  reg.resolve(request("new-b", 7), addSeconds(t0, 202));
  EXPECT_EQ(reg.reconcile(sessions, addSeconds(t0, 202)), (std::vector<std::string>{"id-1", "id-2"}));

  EXPECT_EQ(reg.reconcile(sessions, addSeconds(t0, 600.35)), std::vector<std::string>{"id-3"});
  const auto rest = reg.reconcile(sessions, addSeconds(t0, 2000));
  ASSERT_EQ(rest.size(), SessionRegistry::kMaxPending - 1);
  EXPECT_EQ(rest.front(), "id-4");
  EXPECT_EQ(rest.back(), "new-b");
  EXPECT_FALSE(reg.hasPending());
}
