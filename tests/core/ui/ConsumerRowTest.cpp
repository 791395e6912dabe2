#include <gtest/gtest.h>

#include <limits>

#include "core/ui/ConsumerRow.hpp"

using namespace lumereth;
using namespace lumereth::ui;

namespace {

constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;

ConsumerGroup group(std::string id, ConsumerGroup::Kind kind, std::uint64_t bytes, std::int64_t processes = 1) {
  ConsumerGroup g;
  g.id = id;
  g.name = id;
  g.kind = kind;
  g.memoryBytes = bytes;
  g.processCount = processes;
  g.cpuPercent = 1;
  return g;
}

TEST(ConsumerRow, AgentAppFamilyAndProcessRows) {
  ConsumerGroup codex = group("Codex session", ConsumerGroup::Kind::agentSession, 2 * GiB, 3);
  codex.agentKind = AgentKind::codex;
  codex.sessionID = "pid:42";
  const ConsumerRow agent = ConsumerRow::from(codex);
  EXPECT_EQ(agent.badge, "Agent");
  EXPECT_EQ(agent.detail, "Codex agent · 3 processes");
  EXPECT_EQ(agent.icon, (ConsumerRow::Icon{ConsumerRow::AgentIcon{AgentKind::codex}}));
  EXPECT_EQ(agent.target, (ConsumerRow::Target{ConsumerRow::SessionTarget{"pid:42"}}));
  EXPECT_EQ(agent.accessibilitySummary, "Codex session, Codex agent, 2 GB memory, 1% CPU, 3 processes");

  ConsumerGroup unknown = group("x", ConsumerGroup::Kind::agentSession, GiB);
  EXPECT_EQ(ConsumerRow::from(unknown).detail, "Agent · 1 process");
  EXPECT_EQ(ConsumerRow::from(unknown).icon, (ConsumerRow::Icon{ConsumerRow::AgentIcon{AgentKind::other}}));

  ConsumerGroup app = group("Slack", ConsumerGroup::Kind::app, GiB, 4);
  app.bundlePath = "/Applications/Slack.app";
  const ConsumerRow appRow = ConsumerRow::from(app);
  EXPECT_EQ(appRow.badge, std::nullopt);
  EXPECT_EQ(appRow.detail, "4 processes");
  EXPECT_EQ(appRow.icon, (ConsumerRow::Icon{ConsumerRow::AppIcon{"/Applications/Slack.app", "macwindow"}}));
  EXPECT_EQ(appRow.target, (ConsumerRow::Target{ConsumerRow::AppTarget{"/Applications/Slack.app"}}));
  EXPECT_EQ(appRow.accessibilitySummary, "Slack, 1 GB memory, 1% CPU, 4 processes");

  ConsumerGroup docker = group("Docker", ConsumerGroup::Kind::family, GiB);
  docker.family = ConsumerGroup::Family::docker;
  EXPECT_EQ(ConsumerRow::from(docker).icon, (ConsumerRow::Icon{ConsumerRow::SymbolIcon{"shippingbox"}}));
  EXPECT_EQ(ConsumerRow::from(group("make", ConsumerGroup::Kind::process, 1)).icon,
            ConsumerRow::Icon{ConsumerRow::SymbolIcon{"gearshape.2"}});
  EXPECT_EQ(ConsumerRow::from(docker).target, std::nullopt);
}

TEST(ConsumerRow, RowsBeyondTheLimitFoldIntoTheRemainder) {
  ConsumerReport report;
  for (int i = 0; i < 5; ++i) report.groups.push_back(group("g" + std::to_string(i), ConsumerGroup::Kind::process, GiB));
  report.otherProcessCount = 10;
  report.otherMemoryBytes = GiB;
  report.unattributedBytes = GiB;
  report.otherCPUPercent = 2;
  const auto rows = consumerRows(report, 3);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].id, "g2");
  const ConsumerRow& rest = rows[3];
  EXPECT_TRUE(rest.isRemainder);
  EXPECT_EQ(rest.id, "remainder");
  EXPECT_EQ(rest.title, "Everything else");
  EXPECT_EQ(rest.memoryText, "4 GB");
  EXPECT_EQ(rest.cpuText, "4%");
  EXPECT_EQ(rest.detail, "12 more processes, and Linux itself");
  EXPECT_EQ(rest.icon, (ConsumerRow::Icon{ConsumerRow::SymbolIcon{"ellipsis.circle"}}));
  EXPECT_EQ(rest.accessibilitySummary, "Everything else, 4 GB memory, 12 more processes, and Linux itself");

  EXPECT_EQ(consumerRows(report, -1).size(), 1u);
  EXPECT_TRUE(consumerRows(ConsumerReport{}, 3).empty());

  ConsumerReport huge;
  huge.groups = {group("a", ConsumerGroup::Kind::process, 1), group("b", ConsumerGroup::Kind::process, UINT64_MAX)};
  huge.unattributedBytes = UINT64_MAX;
  EXPECT_EQ(consumerRows(huge, 1).back().memoryText, ConsumerRow::remainder(UINT64_MAX, 0, 0).memoryText);

  ConsumerReport onlyOther;
  onlyOther.otherProcessCount = 1;
  EXPECT_EQ(consumerRows(onlyOther, 3).at(0).detail, "1 more process, and Linux itself");
  EXPECT_EQ(ConsumerRow::remainder(GiB, 0, 0).detail, "Linux and the processes of other users");
}

TEST(ConsumerRow, ExpansionAndTheHeadroomDetailLine) {
  Dashboard dashboard;
  for (int i = 0; i < 8; ++i)
    dashboard.consumers.groups.push_back(group("g" + std::to_string(i), ConsumerGroup::Kind::app, GiB));
  dashboard.headroom = Headroom{3 * GiB, 2, 1, Headroom::Limit::memory, ""};
  EXPECT_FALSE(consumersNeedAttention(dashboard));
  // Three or six groups, and the rest summed in one more row.
  EXPECT_EQ(consumerRows(dashboard).size(), 4u);
  EXPECT_EQ(consumerRows(dashboard, true).size(), 7u);
  EXPECT_EQ(headroomDetail(dashboard), "3 GB to spare · limited by memory");

  dashboard.level = Level::critical;
  EXPECT_EQ(consumerRows(dashboard).size(), 7u);

  // No room: the biggest consumers are named, unless outside pressure already explains it.
  dashboard.level = Level::normal;
  dashboard.headroom = Headroom{0, 0, 0, Headroom::Limit::memory, ""};
  EXPECT_TRUE(consumersNeedAttention(dashboard));
  EXPECT_EQ(headroomDetail(dashboard), "Limited by memory — g0 and g1 use the most memory");
  dashboard.headroom.limitingFactor = Headroom::Limit::none;
  EXPECT_EQ(headroomDetail(dashboard), "g0 and g1 use the most memory");
  dashboard.level = Level::constrained;
  dashboard.externalPressure = ExternalPressureMode::neverHold;
  EXPECT_EQ(headroomDetail(dashboard), "");
  EXPECT_EQ(externalPressureAction(ExternalPressureMode::holdHeavyWork), "Light agents keep running; heavy work waits.");
}

}  // namespace
