#include "core/policy/PolicyTracks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <stdexcept>

namespace {

using namespace lumereth;
using Entry = PolicyTracks::Entry;

/// Checks every order against the records, recomputed from scratch.
void expectOrdersFollowTheRecords(const PolicyTracks& tracks, int step) {
  std::set<Entry, PolicyTracks::Earliest> byRequest, byHold;
  std::set<Entry, PolicyTracks::Latest> byActivity;
  std::set<std::string> released, timedOut, overridden;
  std::size_t automatic = 0;
  for (const auto& [id, t] : tracks.all()) {
    EXPECT_FALSE(t.isEmpty()) << "step " << step << ": an empty record is kept for " << id;
    byRequest.emplace(t.lastRequestAt ? secondsSince1970(*t.lastRequestAt) : -HUGE_VAL, id);
    if (t.lastRequestAt && !t.forcedHeld)
      byActivity.emplace(secondsSince1970(t.lastActivity.value_or(distantPast())), id);
    if (t.hold) byHold.emplace(secondsSince1970(t.hold->heldSince), id);
    if (t.released) released.insert(id);
    if (t.timedOut) timedOut.insert(id);
    if (t.forcedAllowed || t.forcedHeld) overridden.insert(id);
    if (t.hold && !t.forcedHeld) ++automatic;
  }
  EXPECT_EQ(tracks.byRequest(), byRequest) << "step " << step;
  EXPECT_EQ(tracks.byActivity(), byActivity) << "step " << step;
  EXPECT_EQ(tracks.byHold(), byHold) << "step " << step;
  EXPECT_EQ(tracks.released(), released) << "step " << step;
  EXPECT_EQ(tracks.timedOut(), timedOut) << "step " << step;
  EXPECT_EQ(tracks.overridden(), overridden) << "step " << step;
  EXPECT_EQ(tracks.automaticHolds(), automatic) << "step " << step;
}

TEST(PolicyTracks, OrdersFollowEveryEditEraseAndFailedEdit) {
  std::mt19937 random(7);
  auto chance = [&](int percent) { return std::uniform_int_distribution(0, 99)(random) < percent; };
  // Few distinct times, so that ties between ids are common.
  auto someTime = [&] { return dateFromSeconds(1'700'000'000 + std::uniform_int_distribution(0, 5)(random)); };
  auto change = [&](PolicyTrack& t) {
    switch (std::uniform_int_distribution(0, 8)(random)) {
      case 0: t.lastRequestAt = chance(70) ? std::optional(someTime()) : std::nullopt; break;
      case 1: t.lastActivity = chance(70) ? std::optional(someTime()) : std::nullopt; break;
      case 2: t.hold = chance(60) ? std::optional(PolicyTrack::Hold{someTime(), "held", false}) : std::nullopt; break;
      case 3: t.kind = chance(50) ? std::optional(AgentKind::codex) : std::nullopt; break;
      case 4: t.released = chance(50); break;
      case 5: t.timedOut = chance(50); break;
      case 6: t.forcedAllowed = chance(50); break;
      case 7: t.forcedHeld = chance(50); break;
      default: t = PolicyTrack{}; break;
    }
  };

  PolicyTracks tracks;
  for (int step = 0; step < 4000; ++step) {
    const std::string id = "id-" + std::to_string(std::uniform_int_distribution(0, 11)(random));
    const int what = std::uniform_int_distribution(0, 9)(random);
    if (what == 0) {
      tracks.erase(id);
    } else if (what == 1) {
      EXPECT_THROW(tracks.edit(id,
                               [&](PolicyTrack& t) {
                                 change(t);
                                 throw std::runtime_error("failed halfway");
                               }),
                   std::runtime_error);
    } else {
      const int changes = std::uniform_int_distribution(1, 3)(random);
      const int answer = tracks.edit(id, [&](PolicyTrack& t) {
        for (int i = 0; i < changes; ++i) change(t);
        return step;
      });
      EXPECT_EQ(answer, step);
    }
    expectOrdersFollowTheRecords(tracks, step);
    if (HasFailure()) return;
  }
  EXPECT_GT(tracks.size(), 0u);
}

TEST(PolicyTracks, OrdersRunTheWayTheirWalksNeed) {
  PolicyTracks tracks;
  const Date t0 = dateFromSeconds(100), t1 = dateFromSeconds(200);
  tracks.edit("b", [&](PolicyTrack& t) { t.lastRequestAt = t0, t.lastActivity = t1, t.hold = PolicyTrack::Hold{t1, "", false}; });
  tracks.edit("a", [&](PolicyTrack& t) { t.lastRequestAt = t1, t.lastActivity = t1, t.hold = PolicyTrack::Hold{t0, "", false}; });
  tracks.edit("quiet", [&](PolicyTrack& t) { t.kind = AgentKind::claudeCode; });
  tracks.edit("old", [&](PolicyTrack& t) { t.lastRequestAt = t0, t.lastActivity = t0; });

  auto ids = [](const auto& order) {
    std::vector<std::string> out;
    for (const auto& [at, id] : order) out.push_back(id);
    return out;
  };
  EXPECT_EQ(ids(tracks.byRequest()), (std::vector<std::string>{"quiet", "b", "old", "a"}));
  EXPECT_EQ(ids(tracks.byActivity()), (std::vector<std::string>{"a", "b", "old"}));
  EXPECT_EQ(ids(tracks.byHold()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tracks.byRequest().upper_bound(-HUGE_VAL)->second, "b");
}

}  // namespace
