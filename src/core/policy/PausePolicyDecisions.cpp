// The pause policy's answers to gate requests, its holds and their release order.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/common/Saturating.hpp"
#include "core/policy/PausePolicy.hpp"

namespace lumereth {

namespace {

constexpr const char* kMaximumHoldEnded = "The maximum hold time ended.";
constexpr const char* kManualHold = "A manual setting holds this agent.";
constexpr const char* kSubagentWaits = "System resources are constrained. New subagent work is waiting.";
constexpr const char* kAgentWaits = "System resources are constrained. This agent is waiting.";
constexpr const char* kHeavyWorkWaits = "Other apps fill the memory. Heavy work waits.";

/// Seconds since 1970 with NaN ordered before everything, so that sorting stays well defined
/// whatever a sampler or an engine hands in.
double orderKey(Date date) {
  const double s = secondsSince1970(date);
  return std::isnan(s) ? -std::numeric_limits<double>::infinity() : s;
}

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

const PausePolicy::SessionEntry* PausePolicy::sessionFor(const std::string& id) const {
  if (auto it = sessionsByID_.find(id); it != sessionsByID_.end()) return &it->second;
  if (auto alias = sessionAliases_.find(id); alias != sessionAliases_.end())
    if (auto it = sessionsByID_.find(alias->second); it != sessionsByID_.end()) return &it->second;
  return nullptr;
}

const PausePolicy::Track* PausePolicy::trackFor(const std::string& id) const {
  auto it = tracks_.find(id);
  return it == tracks_.end() ? nullptr : &it->second;
}

WorkloadSignature PausePolicy::signatureFor(const std::string& id) const {
  if (const SessionEntry* s = sessionFor(id)) return s->signature;
  const Track* t = trackFor(id);
  return WorkloadSignature(t && t->kind ? *t->kind : AgentKind::other, WorkloadSet{});
}

std::uint64_t PausePolicy::memoryNeed(const std::string& id, Date now) const {
  const std::uint64_t estimate = learner_.estimate(signatureFor(id), now, settings_).memoryBytes;
  const SessionEntry* s = sessionFor(id);
  return s ? saturatingSub(estimate, s->residentBytes) : estimate;
}

bool PausePolicy::isExempt(const std::string& id, Date now) const {
  if (!pressureIsExternal_) return false;
  switch (settings_.externalPressureMode) {
    case ExternalPressureMode::neverHold:
      return true;
    case ExternalPressureMode::holdHeavyWork:
      return !learner_.isHeavyWork(signatureFor(id), now, settings_);
    case ExternalPressureMode::alwaysHold:
      return false;
  }
  return false;
}

bool PausePolicy::hasAutomaticHold() const {
  return std::any_of(tracks_.begin(), tracks_.end(),
                     [](const auto& entry) { return entry.second.hold && !entry.second.forcedHeld; });
}

GateResponse PausePolicy::decide(const GateRequest& request) {
  std::lock_guard lock(mutex_);
  try {
    return decideLocked(request);
  } catch (const std::exception& error) {
    // A gate must never wait because of a fault here; whoever owns a log reports it later.
    decisionFaults_.note(error.what());
  } catch (...) {
    decisionFaults_.note("an error of unknown kind");
  }
  return GateResponse::allow();
}

void PausePolicy::makeRoomForTrack() {
  auto victim = tracks_.end();
  for (auto it = tracks_.begin(); it != tracks_.end(); ++it) {
    const Track& t = it->second;
    if (t.forcedHeld || t.forcedAllowed || sessionsByID_.contains(it->first)) continue;
    if (victim == tracks_.end() || orderKey(t.lastRequestAt.value_or(distantPast())) <
                                       orderKey(victim->second.lastRequestAt.value_or(distantPast())))
      victim = it;
  }
  if (victim == tracks_.end()) return;
  const bool aliased = sessionAliases_.erase(victim->first) > 0;
  tracks_.erase(victim);
  if (aliased) refreshPolicyIds();
}

GateResponse PausePolicy::decideLocked(const GateRequest& request) {
  const std::string& id = request.sessionId;
  const Date now = readClock();
  lastUpdated_ = now;
  expireInactiveActivity(now);
  if (tracks_.size() >= kMaxTracks && !tracks_.contains(id)) makeRoomForTrack();
  bindSessionAlias(request);
  Track& track = tracks_[id];
  track.kind = request.agent;

  if (request.event == GateEvent::stop) {
    track.lastRequestAt.reset();
    track.lastActivity.reset();
    track.hold.reset();
    return answerAllow(request, track, now, std::nullopt);
  }
  track.lastRequestAt = now;
  if (!isEnabled_) return answerAllow(request, track, now, std::nullopt);

  if (hasExceededMaximumHold(request, track, now)) {
    track.hold.reset();
    track.released = false;
    track.timedOut = true;
    return answerAllow(request, track, now, kMaximumHoldEnded);
  }
  if (track.forcedAllowed || track.timedOut || track.released) {
    track.hold.reset();
    return answerAllow(request, track, now, std::nullopt);
  }

  if (mode_ == PolicyMode::constrained) {
    if (mostRecentlyActiveSession(activeCutoff(now), id) == id) {
      track.hold.reset();
      return answerAllow(request, track, now, std::nullopt);
    }
    if (track.forcedHeld) return answerHold(request, track, now, kManualHold);
    if (isExempt(id, now)) {
      track.hold.reset();
      return answerAllow(request, track, now, std::nullopt);
    }
    std::string reason;
    if (request.event == GateEvent::subagentStart)
      reason = kSubagentWaits;
    else if (pressureIsExternal_ && settings_.externalPressureMode == ExternalPressureMode::holdHeavyWork)
      reason = kHeavyWorkWaits;
    else
      reason = modeReason_.value_or(kAgentWaits);
    return answerHold(request, track, now, std::move(reason));
  }

  if (track.forcedHeld) return answerHold(request, track, now, kManualHold);
  track.hold.reset();
  return answerAllow(request, track, now, std::nullopt);
}

GateResponse PausePolicy::answerAllow(const GateRequest& request, Track& track, Date now,
                                      std::optional<std::string> reason) {
  if (request.event != GateEvent::stop) track.lastActivity = now;
  return GateResponse{GateDecision::allow, 0, std::move(reason)};
}

GateResponse PausePolicy::answerHold(const GateRequest& request, Track& track, Date now, std::string reason) {
  // A hold keeps the reason it began with, so a gate's message does not flicker.
  if (!track.hold) track.hold = HoldRecord{now, std::move(reason), request.event == GateEvent::subagentStart};
  return GateResponse{GateDecision::hold, retryDelay(request), track.hold->reason};
}

std::int64_t PausePolicy::retryDelay(const GateRequest& request) const {
  const std::int64_t lower = std::max<std::int64_t>(0, std::min(settings_.minimumRetryAfterMs, settings_.maximumRetryAfterMs));
  const std::int64_t upper = std::max(settings_.minimumRetryAfterMs, settings_.maximumRetryAfterMs);
  if (lower >= upper) return lower;
  // Spread by session and by time held, so that held gates do not all ask at once.
  const auto heldFor = static_cast<std::uint64_t>(std::max<std::int64_t>(0, request.heldForMs));
  const std::uint64_t span = static_cast<std::uint64_t>(upper - lower) + 1;
  return lower + static_cast<std::int64_t>((fnv1a(request.sessionId) ^ heldFor) % span);
}

bool PausePolicy::hasExceededMaximumHold(const GateRequest& request, const Track& track, Date now) const {
  double held = nonNegative(static_cast<double>(request.heldForMs) / 1000.0);
  if (track.hold) held = std::max(held, nonNegative(secondsBetween(track.hold->heldSince, now)));
  return held >= nonNegative(settings_.maxHoldDuration);
}

void PausePolicy::bindSessionAlias(const GateRequest& request) {
  if (!request.agentPID || sessionsByID_.contains(request.sessionId)) return;
  auto owner = sessionByPID_.find(*request.agentPID);
  if (owner == sessionByPID_.end()) return;
  auto [it, inserted] = sessionAliases_.try_emplace(request.sessionId, owner->second);
  if (!inserted && it->second == owner->second) return;
  it->second = owner->second;
  refreshPolicyIds();
}

std::optional<std::string> PausePolicy::mostRecentlyActiveSession(double cutoff, const std::string& included) const {
  const std::string* bestId = nullptr;
  double bestActivity = 0, bestStart = 0;
  auto consider = [&](const std::string& id, const Track* t, const SessionEntry* s) {
    // A session the user holds cannot be the one that keeps working, or it would keep every
    // other session waiting behind it.
    if (t && t->forcedHeld) return;
    const bool hasRequest = t && t->lastRequestAt;
    const bool hasSessionActivity = s && s->lastActivity;
    if (!hasRequest && !hasSessionActivity) return;
    const double recent = std::max(hasRequest ? orderKey(*t->lastRequestAt) : -HUGE_VAL,
                                   hasSessionActivity ? orderKey(*s->lastActivity) : -HUGE_VAL);
    if (!(recent >= cutoff)) return;
    const double activity = t && t->lastActivity ? orderKey(*t->lastActivity)
                            : hasSessionActivity ? orderKey(*s->lastActivity)
                                                 : orderKey(distantPast());
    const double start = s ? orderKey(s->rootStart) : orderKey(distantPast());
    const bool better = !bestId || activity > bestActivity ||
                        (activity == bestActivity && (start > bestStart || (start == bestStart && id < *bestId)));
    if (better) {
      bestId = &id;
      bestActivity = activity;
      bestStart = start;
    }
  };
  for (const auto& [sid, entry] : sessionsByID_)
    consider(entry.policyId, trackFor(entry.policyId), entry.policyId == sid ? &entry : sessionFor(entry.policyId));
  for (const auto& [tid, track] : tracks_)
    if (track.isCandidate()) consider(tid, &track, sessionFor(tid));
  consider(included, trackFor(included), sessionFor(included));
  return bestId ? std::optional(*bestId) : std::nullopt;
}

void PausePolicy::expireAutomaticHolds(Date now) {
  const double limit = nonNegative(settings_.maxHoldDuration);
  for (auto& [id, t] : tracks_) {
    if (!t.hold || t.forcedHeld) continue;
    if (secondsBetween(t.hold->heldSince, now) >= limit) {
      t.hold.reset();
      t.released = false;
      t.timedOut = true;
    }
  }
}

void PausePolicy::dropExemptHolds(Date now) {
  for (auto& [id, t] : tracks_)
    if (t.hold && !t.forcedHeld && isExempt(id, now)) t.hold.reset();
}

void PausePolicy::releaseOneSessionIfPossible(const SystemSnapshot& snapshot, Date now, bool swapQuick) {
  const MemoryStats& memory = snapshot.memory;
  if (memory.pressure != PressureLevel::normal || swapQuick) return;
  const double cores = snapshot.cpu.coreCount > 0 ? static_cast<double>(snapshot.cpu.coreCount) : 1;
  if (snapshot.cpu.loadAverage1 > nonNegative(settings_.cpuLoadLimitPerCore) * cores) return;

  const double reserve = clampDouble(settings_.memoryReserveFraction, 0, 1) * static_cast<double>(memory.physicalBytes);
  const double available = static_cast<double>(memory.availableBytes);
  if (!(available > reserve)) return;
  const std::uint64_t spare = bytesFromDouble(std::floor(available - reserve));

  // Sessions already let go still have to grow into their footprint: that room is spoken for.
  std::uint64_t pending = 0;
  for (const auto& [id, t] : tracks_)
    if (t.released) pending = saturatingAdd(pending, memoryNeed(id, now));
  if (!(pending < spare)) return;
  const std::uint64_t room = spare - pending;

  std::vector<std::pair<double, const std::string*>> candidates;
  for (const auto& [id, t] : tracks_)
    if (t.hold && !t.forcedHeld) candidates.emplace_back(orderKey(t.hold->heldSince), &id);
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : *a.second < *b.second;
  });
  for (const auto& [since, id] : candidates) {
    if (memoryNeed(*id, now) > room) continue;
    Track& t = tracks_.at(*id);
    t.hold.reset();
    t.released = true;
    return;
  }
}

std::unordered_map<std::string, std::int64_t> PausePolicy::holdPriorityBySession() const {
  struct Ranked {
    std::string id;
    double start, activity;
    std::uint64_t estimate;
    bool subagentStart;
  };
  const Date estimateAt = latestSnapshotTime_.value_or(lastUpdated_);
  std::unordered_set<std::string> seen;
  std::vector<Ranked> ranked;
  auto add = [&](const std::string& id) {
    if (!seen.insert(id).second) return;
    const SessionEntry* s = sessionFor(id);
    const Track* t = trackFor(id);
    const double activity = t && t->lastActivity ? orderKey(*t->lastActivity)
                            : s && s->lastActivity ? orderKey(*s->lastActivity)
                                                   : orderKey(distantPast());
    ranked.push_back(Ranked{id, s ? orderKey(s->rootStart) : orderKey(distantPast()), activity,
                            learner_.estimate(signatureFor(id), estimateAt, settings_).memoryBytes,
                            t && t->hold && t->hold->isSubagentStart});
  };
  for (const auto& [sid, entry] : sessionsByID_) add(entry.policyId);
  for (const auto& [tid, track] : tracks_)
    if (track.isCandidate()) add(tid);

  // Newest sessions first; among equals the one idle longest, then the largest.
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.start != b.start) return a.start > b.start;
    if (a.activity != b.activity) return a.activity < b.activity;
    if (a.estimate != b.estimate) return a.estimate > b.estimate;
    return a.id < b.id;
  });
  std::stable_partition(ranked.begin(), ranked.end(), [](const Ranked& r) { return r.subagentStart; });

  std::unordered_map<std::string, std::int64_t> priorities;
  for (std::size_t i = 0; i < ranked.size(); ++i) priorities.emplace(ranked[i].id, static_cast<std::int64_t>(i));
  return priorities;
}

}  // namespace lumereth
