// The pause policy's ticks, mode machine, overrides and snapshots. Gate decisions, holds and
// releases live in PausePolicyDecisions.cpp.
#include "core/policy/PausePolicy.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/common/Saturating.hpp"
#include "core/policy/ExternalPressure.hpp"
#include "core/policy/SessionsByPID.hpp"

namespace lumereth {

PausePolicy::PausePolicy(PolicySettings settings, std::optional<FootprintLearner> learner,
                         std::shared_ptr<const PolicyClock> clock)
    : settings_(settings),
      clock_(clock ? std::move(clock) : std::make_shared<SystemPolicyClock>()),
      learner_(learner ? std::move(*learner) : FootprintLearner()) {}

Date PausePolicy::readClock() {
  const Date now = clock_->now();
  // A clock that answers no number at all cannot order anything; keep the last known time.
  return std::isfinite(secondsSince1970(now)) ? now : lastUpdated_;
}

double PausePolicy::activeCutoff(Date now) const {
  return secondsSince1970(now) - nonNegative(settings_.activeRequestTimeout);
}

void PausePolicy::expireInactiveActivity(Date now) {
  const double cutoff = activeCutoff(now);
  const auto& order = tracks_.byRequest();
  std::vector<std::string> quiet;
  // Ids that no longer ask sit first, at −∞; the walk starts after them and ends at the cutoff.
  for (auto it = order.upper_bound(-HUGE_VAL); it != order.end() && it->first < cutoff; ++it)
    quiet.push_back(it->second);
  for (const auto& id : quiet)
    tracks_.edit(id, [](Track& t) {
      t.lastRequestAt.reset();
      t.lastActivity.reset();
    });
}

void PausePolicy::update(const SystemSnapshot& snapshot, const std::vector<AgentSession>& sessions) {
  // What grows with the process table is worked out before the lock, so that a gate waiting for
  // it waits only for the policy's own bookkeeping. Declared before the lock, the tables replaced
  // below are freed after it.
  SessionTables tables = sessionTablesOf(sessions);
  const PressureAttribution attribution(snapshot, sessions);
  std::lock_guard lock(mutex_);
  const Date now = readClock();
  expireInactiveActivity(now);
  latestSnapshotTime_ = snapshot.timestamp;
  replaceSessions(tables);
  learner_.observe(sessions, now, settings_);
  pressureIsExternal_ = ExternalPressureRule(settings_).isExternal(attribution, pressureIsExternal_);
  const bool swapQuick = swapGrowsQuickly(snapshot, now);
  previousSwapSample_ = SwapSample{now, snapshot.memory.swapUsedBytes};
  lastUpdated_ = now;
  expireAutomaticHolds(now);
  if (!isEnabled_) {
    returnToNormal();
    return;
  }

  const double physical = static_cast<double>(snapshot.memory.physicalBytes);
  const double reserve = clampDouble(settings_.memoryReserveFraction, 0, 1) * physical;
  const double margin = clampDouble(settings_.memoryRecoveryMarginFraction, 0, 1) * physical;
  const double available = static_cast<double>(snapshot.memory.availableBytes);
  const PressureLevel pressure = snapshot.memory.pressure;
  bool recovered = false;
  if (mode_ == PolicyMode::normal) {
    if (pressure != PressureLevel::normal || reserve > available || swapQuick) {
      mode_ = PolicyMode::constrained;
      recoveryStartedAt_.reset();
      modeReason_ = constraintReason(snapshot, swapQuick);
    }
  } else if (pressure == PressureLevel::normal && available > reserve + margin && !swapQuick) {
    // A clock that went backwards restarts the recovery window rather than stretching it.
    if (!recoveryStartedAt_ || *recoveryStartedAt_ > now) recoveryStartedAt_ = now;
    recovered = secondsBetween(*recoveryStartedAt_, now) >= nonNegative(settings_.recoveryDuration);
  } else {
    recoveryStartedAt_.reset();
    modeReason_ = constraintReason(snapshot, swapQuick);
  }

  if (mode_ == PolicyMode::constrained) {
    dropExemptHolds(now);
    releaseOneSessionIfPossible(snapshot, now, swapQuick);
    if (recovered && !hasAutomaticHold()) returnToNormal();
  }
}

PausePolicy::SessionTables PausePolicy::sessionTablesOf(const std::vector<AgentSession>& sessions) {
  SessionTables tables;
  auto& next = tables.byID;
  next.reserve(sessions.size());
  for (const auto& s : sessions) {
    SessionEntry e;
    e.signature = WorkloadSignature(s);
    e.rootStart = distantPast();
    for (const auto& p : s.processes)
      if (p.pid == s.rootPID && p.startTime) e.rootStart = *p.startTime;
    e.lastActivity = s.lastActivity;
    e.residentBytes = s.totalResidentBytes();
    e.policyId = s.id;
    next.insert_or_assign(s.id, std::move(e));  // a later duplicate wins
  }
  tables.byPID = SessionsByPID(sessions);
  return tables;
}

void PausePolicy::replaceSessions(SessionTables& tables) {
  std::unordered_set<std::string> ended;
  for (const auto& [id, entry] : sessions_.byID)
    if (!tables.byID.contains(id)) ended.insert(id);
  if (!ended.empty()) {
    std::vector<std::string> endedAliases;
    for (const auto& [alias, target] : sessionAliases_)
      if (ended.contains(target)) endedAliases.push_back(alias);
    for (const auto& id : ended) tracks_.erase(id);
    for (const auto& alias : endedAliases) tracks_.erase(alias);
  }

  std::swap(sessions_, tables);
  std::erase_if(sessionAliases_, [&](const auto& entry) { return !sessions_.byID.contains(entry.second); });
  refreshPolicyIds();
}

void PausePolicy::refreshPolicyIds() {
  for (auto& [id, entry] : sessions_.byID) entry.policyId = id;
  std::unordered_set<std::string> aliased;
  for (const auto& [alias, target] : sessionAliases_) {
    auto it = sessions_.byID.find(target);
    if (it == sessions_.byID.end()) continue;
    if (aliased.insert(target).second || alias < it->second.policyId) it->second.policyId = alias;
  }
}

bool PausePolicy::swapGrowsQuickly(const SystemSnapshot& snapshot, Date now) const {
  if (!previousSwapSample_) return false;
  const double seconds = secondsBetween(previousSwapSample_->date, now);
  const std::uint64_t current = snapshot.memory.swapUsedBytes;
  if (!(seconds > 0) || current <= previousSwapSample_->bytes) return false;
  const double risePerMinute = static_cast<double>(current - previousSwapSample_->bytes) * 60.0 / seconds;
  return risePerMinute > static_cast<double>(settings_.swapGrowthThresholdBytesPerMinute);
}

std::string PausePolicy::constraintReason(const SystemSnapshot& snapshot, bool swapQuick) const {
  const MemoryStats& m = snapshot.memory;
  if (m.pressure == PressureLevel::critical) return "Memory pressure is critical.";
  if (m.pressure == PressureLevel::warning) return "Memory pressure is high.";
  const double reserve = clampDouble(settings_.memoryReserveFraction, 0, 1) * static_cast<double>(m.physicalBytes);
  if (reserve > static_cast<double>(m.availableBytes)) return "Available memory is below the safety reserve.";
  if (swapQuick) return "Swap use is growing too quickly.";
  return "System resources are constrained.";
}

void PausePolicy::returnToNormal() {
  mode_ = PolicyMode::normal;
  modeReason_.reset();
  recoveryStartedAt_.reset();
  std::set<std::string> ids(tracks_.released().begin(), tracks_.released().end());
  ids.insert(tracks_.timedOut().begin(), tracks_.timedOut().end());
  for (const auto& [since, id] : tracks_.byHold()) ids.insert(id);
  for (const auto& id : ids)
    tracks_.edit(id, [](Track& t) {
      t.hold.reset();
      t.released = false;
      t.timedOut = false;
    });
}

void PausePolicy::forceAllow(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  lastUpdated_ = readClock();
  tracks_.edit(sessionId, [&](Track& t) {
    t.forcedHeld = false;
    t.forcedAllowed = true;
    t.hold.reset();
    t.released = false;
    t.forcedSince = lastUpdated_;
  });
}

void PausePolicy::forceHold(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  lastUpdated_ = readClock();
  tracks_.edit(sessionId, [&](Track& t) {
    t.forcedAllowed = false;
    t.timedOut = false;
    t.released = false;
    t.forcedHeld = true;
    t.forcedSince = lastUpdated_;
  });
}

void PausePolicy::clearOverride(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  if (tracks_.contains(sessionId))
    tracks_.edit(sessionId, [](Track& t) { t.forcedAllowed = t.forcedHeld = false; });
  lastUpdated_ = readClock();
}

std::map<std::string, PausePolicy::ManualOverride> PausePolicy::overrides() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, ManualOverride> out;
  for (const auto& id : tracks_.overridden())
    if (const Track* t = tracks_.find(id)) out.emplace(id, ManualOverride{t->forcedHeld, t->forcedSince});
  return out;
}

void PausePolicy::keepOverridesOf(const std::set<std::string>& ids) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ended;
  for (const auto& id : tracks_.overridden())
    if (!ids.contains(id)) ended.push_back(id);
  for (const auto& id : ended) tracks_.edit(id, [](Track& t) { t.forcedAllowed = t.forcedHeld = false; });
}

void PausePolicy::forgetSession(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  tracks_.erase(sessionId);
  if (sessionAliases_.erase(sessionId) > 0) refreshPolicyIds();
}

void PausePolicy::setEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  isEnabled_ = enabled;
  lastUpdated_ = readClock();
  if (!enabled) returnToNormal();
}

void PausePolicy::updateSettings(const PolicySettings& settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
  if (mode_ == PolicyMode::constrained) dropExemptHolds(lastUpdated_);
}

PolicySettings PausePolicy::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

FootprintLearner PausePolicy::learnerSnapshot() const {
  std::lock_guard lock(mutex_);
  return learner_;
}

void PausePolicy::replaceLearner(FootprintLearner learner) {
  std::lock_guard lock(mutex_);
  learner_ = std::move(learner);
}

PausePolicy::TickView PausePolicy::tickView() const {
  std::lock_guard lock(mutex_);
  TickView view{mode_, pressureIsExternal_, {}};
  if (pressureIsExternal_)
    for (const auto& [since, id] : tracks_.byHold()) view.heldWhileExternal.insert(id);
  return view;
}

PausePolicyState PausePolicy::stateSnapshot() const {
  std::lock_guard lock(mutex_);
  PausePolicyState state;
  state.mode = mode_;
  state.isEnabled = isEnabled_;
  state.reason = modeReason_;
  state.updatedAt = lastUpdated_;
  state.pressureIsExternal = pressureIsExternal_;
  const auto priorities = holdPriorityBySession();
  const auto unranked = static_cast<std::int64_t>(priorities.size());
  for (const auto& [id, track] : tracks_.all()) {
    if (!track.hold) continue;
    auto p = priorities.find(id);
    state.heldSessions.push_back(HeldSessionState{id, track.hold->heldSince, track.hold->reason,
                                                  p != priorities.end() ? p->second : unranked,
                                                  track.hold->isSubagentStart});
  }
  std::sort(state.heldSessions.begin(), state.heldSessions.end(), [](const auto& a, const auto& b) {
    return a.holdPriority != b.holdPriority ? a.holdPriority < b.holdPriority : a.sessionId < b.sessionId;
  });
  return state;
}

}  // namespace lumereth
