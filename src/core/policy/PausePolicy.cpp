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

// A null clock falls back to the system clock, and an absent learner starts empty, so every later
// read of `clock_` and `learner_` can skip a null check.
PausePolicy::PausePolicy(PolicySettings settings, std::optional<FootprintLearner> learner,
                         std::shared_ptr<const PolicyClock> clock)
    : settings_(settings),
      clock_(clock ? std::move(clock) : std::make_shared<SystemPolicyClock>()),
      learner_(learner ? std::move(*learner) : FootprintLearner()) {}

// Called with `mutex_` held by each method that stamps `lastUpdated_`, so a clock that returns no
// usable number leaves the stamp where it was.
Date PausePolicy::readClock() {
  const Date now = clock_->now();
  // A clock that answers no number at all cannot order anything; keep the last known time.
  return std::isfinite(secondsSince1970(now)) ? now : lastUpdated_;
}

// Requests older than this second count as quiet. For example, now at 1000 s with a 30 s timeout
// gives 970, so a request last seen at 960 has gone quiet.
double PausePolicy::activeCutoff(Date now) const {
  return secondsSince1970(now) - nonNegative(settings_.activeRequestTimeout);
}

// The ids are gathered first and edited afterwards, because the edits clear the very request times
// that `byRequest` is ordered by.
void PausePolicy::expireInactiveActivity(Date now) {
  const double cutoff = activeCutoff(now);
  const auto& order = tracks_.byRequest();
  std::vector<std::string> quiet;
  // Ids that no longer ask sit first, at −∞; the walk starts after them and ends at the cutoff.
  for (auto it = order.upper_bound(-HUGE_VAL); it != order.end() && it->first < cutoff; ++it)
    quiet.push_back(it->second);
  // Both times are cleared, so a quiet session stops counting as active in every check that reads
  // either field.
  for (const auto& id : quiet)
    tracks_.edit(id, [](Track& t) {
      t.lastRequestAt.reset();
      t.lastActivity.reset();
    });
}

// One tick runs in this order: expire stale activity, swap in the new session tables, let the
// learner and the call tracker see them, derive pressure and swap growth, then step each memory
// domain and release or restore sessions.
void PausePolicy::update(const SystemSnapshot& snapshot, const std::vector<AgentSession>& sessions) {
  // What grows with the process table is worked out before the lock, so that a gate waiting for
  // it waits only for the policy's own bookkeeping. Declared before the lock, the tables replaced
  // below are freed after it.
  SessionTables tables = sessionTablesOf(snapshot, sessions);
  const PressureAttribution attribution(snapshot, sessions);
  std::lock_guard lock(mutex_);
  const Date now = readClock();
  expireInactiveActivity(now);
  latestSnapshotTime_ = snapshot.timestamp;
  replaceSessions(tables);
  // This runs after the tables are replaced, so sessions that have ended fold their peaks into the
  // learner at this tick's time.
  learner_.observe(sessions, now, settings_);
  // The session a call belongs to: by the id it asked under, else by its agent's pid.
  const auto sessionIDOf = [&](const std::string& key, std::optional<std::int32_t> agentPID) -> const std::string* {
    if (const std::string* known = sessionKeyOf(key)) return known;
    // A pid owner counts only if that session is still among this tick's sessions.
    if (const std::string* owner = agentPID ? sessions_.byPID.find(*agentPID) : nullptr)
      if (sessions_.byID.contains(*owner)) return owner;
    return nullptr;
  };
  // The tracker gets two lookups: a session's current resident bytes, and the bytes held by its
  // processes that were already running when a call began.
  calls_.observe(
      [&](const std::string& key, std::optional<std::int32_t> agentPID) -> std::optional<std::uint64_t> {
        const std::string* id = sessionIDOf(key, agentPID);
        return id ? std::optional(sessions_.byID.at(*id).residentBytes) : std::nullopt;
      },
      now,
      [&](const std::string& key, std::optional<std::int32_t> agentPID, Date began) -> std::optional<std::uint64_t> {
        const std::string* id = sessionIDOf(key, agentPID);
        if (!id) return std::nullopt;
        // The entry tables keep only a session's total, so the per-process split comes from the
        // raw session list.
        const auto session = std::find_if(sessions.begin(), sessions.end(), [&](const AgentSession& s) { return s.id == *id; });
        if (session == sessions.end()) return std::nullopt;
        std::uint64_t older = 0;
        // Processes with no start time count as older. For example, 100 MB started before `began`,
        // 50 MB started after, and 20 MB with no start time give 120 MB. `saturatingAdd` keeps the
        // sum from wrapping.
        for (const ProcessSample& p : session->processes)
          if (!p.startTime || *p.startTime < began) older = saturatingAdd(older, p.residentBytes);
        return older;
      });
  // The map is rebuilt on every tick. The empty key is the app's own domain, and each limited
  // group is added below.
  domainMemory_.clear();
  domainMemory_.emplace(std::string(), snapshot.memory);
  pressureIsExternal_ = ExternalPressureRule(settings_).isExternal(attribution, pressureIsExternal_);
  // Growth is measured against the previous sample before that sample is replaced. Swapping these
  // two lines would always compare the snapshot with itself.
  const bool swapQuick = swapGrowsQuickly(snapshot, now);
  previousSwapSample_ = SwapSample{now, snapshot.memory.swapUsedBytes};
  lastUpdated_ = now;
  expireAutomaticHolds(now);
  // While disabled, every domain and hold is reset and the limited domains are not rebuilt, so
  // nothing is released or held.
  if (!isEnabled_) {
    returnToNormal();
    return;
  }

  // The domains of this tick: the app's, and each limit that sessions live under.
  std::map<std::string, Domain> limited;
  // Each group still in use keeps its domain state from the last tick, which keeps recovery
  // windows running. Groups that no session uses any more are dropped.
  for (const auto& [id, entry] : sessions_.byID)
    if (!entry.memoryGroup.empty() && !limited.contains(entry.memoryGroup)) {
      auto before = limited_.find(entry.memoryGroup);
      limited.emplace(entry.memoryGroup, before != limited_.end() ? before->second : Domain{});
    }
  limited_ = std::move(limited);
  for (const auto& [group, domain] : limited_)
    if (const MemoryLimit* limit = snapshot.memoryLimit(group)) domainMemory_.insert_or_assign(group, limit->memory);

  // Stepping the domains can enter the constrained mode or report that the recovery window is
  // complete. Entering the mode itself never reports recovery.
  const bool recovered = stepMode(main_, snapshot.memory, swapQuick, now);
  std::map<std::string, bool> limitedRecovered;
  // Groups whose limit is missing from the snapshot get no entry here. Reading them later with
  // `operator[]` yields false.
  for (auto& [group, domain] : limited_)
    if (const MemoryLimit* limit = snapshot.memoryLimit(group))
      limitedRecovered[group] = stepMode(domain, limit->memory, swapQuick, now);

  // Holds that the current settings exempt are dropped whenever any domain is constrained.
  if (anyConstrained()) dropExemptHolds(now);
  if (main_.mode == PolicyMode::constrained) {
    // The empty name stands for the app's own domain in both the release and the restore calls.
    const std::string own;
    releaseOneSessionIfPossible(own, snapshot.memory, snapshot.cpu, now, swapQuick);
    // Normal mode returns only after a completed recovery window, and only while no automatic hold
    // remains in that domain.
    if (recovered && !hasAutomaticHold(own)) returnToNormal(&own);
  }
  for (auto& [group, domain] : limited_) {
    if (domain.mode != PolicyMode::constrained) continue;
    // Every group in `limited_` came from this snapshot's tables, and `sessionTablesOf` sets a
    // group only when the snapshot has a limit for it.
    releaseOneSessionIfPossible(group, snapshot.memoryLimit(group)->memory, snapshot.cpu, now, swapQuick);
    if (limitedRecovered[group] && !hasAutomaticHold(group)) returnToNormal(&group);
  }
}

bool PausePolicy::stepMode(Domain& domain, const MemoryStats& memory, bool swapQuick, Date now) const {
  const double physical = static_cast<double>(memory.physicalBytes);
  const double reserve = reserveOf(memory);
  const double margin = clampDouble(settings_.memoryRecoveryMarginFraction, 0, 1) * physical;
  const double available = static_cast<double>(memory.availableBytes);
  const PressureLevel pressure = memory.pressure;
  if (domain.mode == PolicyMode::normal) {
    if (pressure != PressureLevel::normal || reserve > available || swapQuick) {
      domain.mode = PolicyMode::constrained;
      domain.recoveryStartedAt.reset();
      domain.reason = constraintReason(memory, swapQuick);
    }
    return false;
  }
  if (pressure == PressureLevel::normal && available > reserve + margin && !swapQuick) {
    // A clock that went backwards restarts the recovery window rather than stretching it.
    if (!domain.recoveryStartedAt || *domain.recoveryStartedAt > now) domain.recoveryStartedAt = now;
    return secondsBetween(*domain.recoveryStartedAt, now) >= nonNegative(settings_.recoveryDuration);
  }
  // Any tick that misses the recovery condition restarts the window and refreshes the reason.
  domain.recoveryStartedAt.reset();
  domain.reason = constraintReason(memory, swapQuick);
  return false;
}

// The returned reference points into the current session tables or at a static empty string.
// Unknown ids, and groups without a domain, map to the app's own domain.
const std::string& PausePolicy::domainOf(const std::string& id) const {
  static const std::string kOwn;
  const SessionEntry* s = sessionFor(id);
  return s && limited_.contains(s->memoryGroup) ? s->memoryGroup : kOwn;
}

// `at` cannot throw here, because `domainOf` returns only groups found in `limited_`.
const PausePolicy::Domain& PausePolicy::domainFor(const std::string& id) const {
  const std::string& group = domainOf(id);
  if (group.empty()) return main_;
  return limited_.at(group);
}

bool PausePolicy::anyConstrained() const {
  if (main_.mode == PolicyMode::constrained) return true;
  return std::any_of(limited_.begin(), limited_.end(),
                     [](const auto& entry) { return entry.second.mode == PolicyMode::constrained; });
}

// This runs before the lock is taken, using only its arguments. A session without a root process,
// or whose root has no start time, gets a root start of `distantPast()`.
PausePolicy::SessionTables PausePolicy::sessionTablesOf(const SystemSnapshot& snapshot,
                                                       const std::vector<AgentSession>& sessions) {
  SessionTables tables;
  auto& next = tables.byID;
  next.reserve(sessions.size());
  for (const auto& s : sessions) {
    SessionEntry e;
    e.signature = WorkloadSignature(s);
    e.rootStart = distantPast();
    for (const auto& p : s.processes) {
      if (p.pid != s.rootPID) continue;
      if (p.startTime) e.rootStart = *p.startTime;
      // The root's limit is the session's: what it starts stays in its group unless moved.
      if (p.memoryLimitGroup && p.memoryLimitGroup != snapshot.ownMemoryLimit && snapshot.memoryLimit(*p.memoryLimitGroup))
        e.memoryGroup = *p.memoryLimitGroup;
    }
    e.lastActivity = s.lastActivity;
    e.residentBytes = s.totalResidentBytes();
    e.policyId = s.id;
    next.insert_or_assign(s.id, std::move(e));  // a later duplicate wins
  }
  tables.byPID = SessionsByPID(sessions);
  return tables;
}

// Tracks are erased both for ended sessions and for every alias that points at one. After the
// swap, `tables` holds the old tables for the caller to free.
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

// Each session shows its own id, or else its smallest alias. For example, with aliases "b" and "a"
// for one session, the first alias seen always replaces the id, and "a" then wins over "b".
void PausePolicy::refreshPolicyIds() {
  for (auto& [id, entry] : sessions_.byID) entry.policyId = id;
  std::unordered_set<std::string> aliased;
  for (const auto& [alias, target] : sessionAliases_) {
    auto it = sessions_.byID.find(target);
    if (it == sessions_.byID.end()) continue;
    if (aliased.insert(target).second || alias < it->second.policyId) it->second.policyId = alias;
  }
}

// For example, 1 GB rising to 1.5 GB over 30 s is 1 GB per minute, which is then compared with the
// threshold. `!(seconds > 0)` also rejects a NaN interval.
bool PausePolicy::swapGrowsQuickly(const SystemSnapshot& snapshot, Date now) const {
  if (!previousSwapSample_) return false;
  const double seconds = secondsBetween(previousSwapSample_->date, now);
  const std::uint64_t current = snapshot.memory.swapUsedBytes;
  if (!(seconds > 0) || current <= previousSwapSample_->bytes) return false;
  const double risePerMinute = static_cast<double>(current - previousSwapSample_->bytes) * 60.0 / seconds;
  return risePerMinute > static_cast<double>(settings_.swapGrowthThresholdBytesPerMinute);
}

// The first matching cause wins, checked from the most to the least severe.
std::string PausePolicy::constraintReason(const MemoryStats& m, bool swapQuick) const {
  if (m.pressure == PressureLevel::critical) return "Memory pressure is critical.";
  if (m.pressure == PressureLevel::warning) return "Memory pressure is high.";
  const double reserve = reserveOf(m);
  if (reserve > static_cast<double>(m.availableBytes)) return "Available memory is below the safety reserve.";
  if (swapQuick) return "Swap use is growing too quickly.";
  return "System resources are constrained.";
}

// With no group, every domain is reset and all holds are lifted. With the empty name, only the
// main domain is reset. With a named group, only that domain is reset. In both of the last two
// cases, only sessions in the named domain are touched.
void PausePolicy::returnToNormal(const std::string* group) {
  if (group && !group->empty()) {
    if (auto it = limited_.find(*group); it != limited_.end()) it->second = Domain{};
  } else {
    main_ = Domain{};
  }
  if (!group) limited_.clear();
  // The candidates are released, timed-out and held ids. All three flags are cleared together so
  // that no leftover state survives the reset.
  std::set<std::string> ids(tracks_.released().begin(), tracks_.released().end());
  ids.insert(tracks_.timedOut().begin(), tracks_.timedOut().end());
  for (const auto& [since, id] : tracks_.byHold()) ids.insert(id);
  if (group) std::erase_if(ids, [&](const std::string& id) { return domainOf(id) != *group; });
  for (const auto& id : ids)
    tracks_.edit(id, [](Track& t) {
      t.hold.reset();
      t.released = false;
      t.timedOut = false;
    });
}

// Allowing clears any forced hold and any current hold. Holding leaves an existing hold in place.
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

// Only a track that already exists is edited, and the time is stamped either way.
void PausePolicy::clearOverride(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  if (tracks_.contains(sessionId))
    tracks_.edit(sessionId, [](Track& t) { t.forcedAllowed = t.forcedHeld = false; });
  lastUpdated_ = readClock();
}

// Each entry records whether the override is a hold, as opposed to an allow, and when it was set.
std::map<std::string, PausePolicy::ManualOverride> PausePolicy::overrides() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, ManualOverride> out;
  for (const auto& id : tracks_.overridden())
    if (const Track* t = tracks_.find(id)) out.emplace(id, ManualOverride{t->forcedHeld, t->forcedSince});
  return out;
}

// The ids are collected first and edited afterwards, because clearing the flags changes the
// `overridden()` set being read.
void PausePolicy::keepOverridesOf(const std::set<std::string>& ids) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ended;
  for (const auto& id : tracks_.overridden())
    if (!ids.contains(id)) ended.push_back(id);
  for (const auto& id : ended) tracks_.edit(id, [](Track& t) { t.forcedAllowed = t.forcedHeld = false; });
}

// Public ids are recomputed only when an alias was actually removed.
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

// The new settings are applied at the last tick's time, without reading the clock.
void PausePolicy::updateSettings(const PolicySettings& settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
  if (anyConstrained()) dropExemptHolds(lastUpdated_);
}

PolicySettings PausePolicy::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

// The predicate accepts every key, so this reports any call in flight at the last tick.
bool PausePolicy::watchesCalls() const {
  std::lock_guard lock(mutex_);
  return calls_.inFlight(lastUpdated_, [](const std::string&) { return true; }).anyBusy;
}

// The copy is taken under the lock, so the caller gets a consistent learner that later ticks won't
// change.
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
  TickView view{anyConstrained() ? PolicyMode::constrained : PolicyMode::normal, pressureIsExternal_, {}};
  if (pressureIsExternal_)
    for (const auto& [since, id] : tracks_.byHold()) view.heldWhileExternal.insert(id);
  return view;
}

// The reason comes from the main domain, or else from the first constrained group in name order.
// Holds without a priority rank after all ranked ones, because they get the count of ranked ones
// as their priority, and ties are sorted by session id.
PausePolicyState PausePolicy::stateSnapshot() const {
  std::lock_guard lock(mutex_);
  PausePolicyState state;
  state.mode = anyConstrained() ? PolicyMode::constrained : PolicyMode::normal;
  state.isEnabled = isEnabled_;
  state.reason = main_.reason;
  for (const auto& [group, domain] : limited_)
    if (!state.reason && domain.mode == PolicyMode::constrained) state.reason = domain.reason;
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
