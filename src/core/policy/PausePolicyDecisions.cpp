// The pause policy's answers to gate requests, its holds and their release order.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/common/Saturating.hpp"
#include "core/policy/PausePolicy.hpp"

namespace lumereth {

namespace {

// Reasons a gate is shown; answerHold keeps whichever one a hold began with until that hold ends.
constexpr const char* kMaximumHoldEnded = "The maximum hold time ended.";
constexpr const char* kManualHold = "A manual setting holds this agent.";
constexpr const char* kSubagentWaits = "System resources are constrained. New subagent work is waiting.";
constexpr const char* kAgentWaits = "System resources are constrained. This agent is waiting.";
constexpr const char* kHeavyWorkWaits = "Other apps fill the memory. Heavy work waits.";
constexpr const char* kCallsInFlightWait = "Work already running needs the free memory. This agent waits for room.";

// A stable hash of the id's bytes, used only by retryDelay to spread delays; the same id always
// gives the same value, in every run.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

// Tries the id as a session first, then through its gate alias; an alias whose target session has
// gone gives null. The pointer is to a key in sessions_.byID, so it is good only until the session
// tables are replaced.
const std::string* PausePolicy::sessionKeyOf(const std::string& id) const {
  if (auto it = sessions_.byID.find(id); it != sessions_.byID.end()) return &it->first;
  if (auto alias = sessionAliases_.find(id); alias != sessionAliases_.end())
    if (auto it = sessions_.byID.find(alias->second); it != sessions_.byID.end()) return &it->first;
  return nullptr;
}

// at() cannot miss here, because the key was just found in the same map.
const PausePolicy::SessionEntry* PausePolicy::sessionFor(const std::string& id) const {
  const std::string* key = sessionKeyOf(id);
  return key ? &sessions_.byID.at(*key) : nullptr;
}

const PausePolicy::Track* PausePolicy::trackFor(const std::string& id) const { return tracks_.find(id); }

// An id with no session falls back to the agent kind its own record last reported, or other, with
// an empty workload set.
WorkloadSignature PausePolicy::signatureFor(const std::string& id) const {
  if (const SessionEntry* s = sessionFor(id)) return s->signature;
  const Track* t = trackFor(id);
  return WorkloadSignature(t && t->kind ? *t->kind : AgentKind::other, WorkloadSet{});
}

// What letting the id go may still cost: the learned footprint less what the session already holds
// resident, but never less than one call of its kind is expected to grow. Example: estimate 3 GB,
// resident 2 GB gives 1 GB; if a call is expected to grow 1.5 GB, the need is 1.5 GB.
std::uint64_t PausePolicy::memoryNeed(const std::string& id, Date now) const {
  const std::uint64_t estimate = learner_.estimate(signatureFor(id), now, settings_).memoryBytes;
  const SessionEntry* s = sessionFor(id);
  const std::uint64_t footprint = s ? saturatingSub(estimate, s->residentBytes) : estimate;
  return std::max(footprint, calls_.expected(signatureFor(id), now));
}

// The fraction is clamped to 0..1 of physical memory, so 0.1 of 16 GiB reserves 1.6 GiB.
double PausePolicy::reserveOf(const MemoryStats& memory) const {
  return clampDouble(settings_.memoryReserveFraction, 0, 1) * static_cast<double>(memory.physicalBytes);
}

// Example: 4 GiB available with a 1.6 GiB reserve leaves 2.4 GiB of room.
std::uint64_t PausePolicy::roomAboveReserve(const MemoryStats& memory) const {
  return bytesFromDouble(std::floor(static_cast<double>(memory.availableBytes) - reserveOf(memory)));
}

// A group the last tick recorded no memory for counts as having no room at all.
std::uint64_t PausePolicy::spareMemory(const std::string& group) const {
  const auto it = domainMemory_.find(group);
  return it == domainMemory_.end() ? 0 : roomAboveReserve(it->second);
}

// A kind of call with no learned growth never overruns. With a single domain every other call in
// flight counts; otherwise only calls in the same memory group. Example: need 1 GB, others still
// to grow 2 GB, spare 2.5 GB: 3 GB exceeds 2.5 GB, so the call waits.
bool PausePolicy::callWouldOverrun(const std::string& id, Date now) const {
  const std::uint64_t need = calls_.expected(signatureFor(id), now);
  if (need == 0) return false;
  const std::string& group = domainOf(id);
  const CallGrowth::InFlight others = calls_.inFlight(now, [&](const std::string& other) {
    return other != id && (limited_.empty() || domainOf(other) == group);
  });
  return others.anyBusy && saturatingAdd(need, others.stillToGrow) > spareMemory(group);
}

// The last return covers a setting value outside the three cases.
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

// Short cuts: no automatic hold anywhere gives false, and with a single domain any automatic hold
// counts; otherwise the holds are searched for one the user did not force in this group.
bool PausePolicy::hasAutomaticHold(const std::string& group) const {
  if (tracks_.automaticHolds() == 0) return false;
  if (limited_.empty()) return true;
  for (const auto& [since, id] : tracks_.byHold())
    if (const Track* t = tracks_.find(id); t && t->hold && !t->forcedHeld && domainOf(id) == group) return true;
  return false;
}

GateResponse PausePolicy::decide(const GateRequest& request) { return decidePlaced(request, request.agentPID); }

// The pid is stored under the lock because answerAllow reads it when it begins a call; any
// exception is tallied and the gate gets an allow rather than a wait.
GateResponse PausePolicy::decidePlaced(const GateRequest& request, std::optional<std::int32_t> callAgentPID) {
  std::lock_guard lock(mutex_);
  callAgentPID_ = callAgentPID;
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

// When every remembered id is a session or a user's choice, nothing is dropped and the records
// grow past kMaxTracks.
void PausePolicy::makeRoomForTrack() {
  // Ids that no longer ask come first in this order, then the one that asked longest ago; the
  // user's choices and sessions are skipped, and there are few of them.
  const std::string* victim = nullptr;
  for (const auto& [askedAt, id] : tracks_.byRequest()) {
    const Track* t = tracks_.find(id);
    if (!t || t->forcedHeld || t->forcedAllowed || sessions_.byID.contains(id)) continue;
    victim = &id;
    break;
  }
  if (!victim) return;
  // Copied because victim points into the index that erase changes.
  const std::string id = *victim;
  // Dropping an alias can change which gate id a session goes by, so policy ids are worked out
  // again.
  const bool aliased = sessionAliases_.erase(id) > 0;
  tracks_.erase(id);
  if (aliased) refreshPolicyIds();
}

// Room is made only when this id would add a record, and the alias is bound before deciding so
// sessionFor and domainOf already see it.
GateResponse PausePolicy::decideLocked(const GateRequest& request) {
  const std::string& id = request.sessionId;
  const Date now = readClock();
  lastUpdated_ = now;
  expireInactiveActivity(now);
  if (tracks_.size() >= kMaxTracks && !tracks_.contains(id)) makeRoomForTrack();
  bindSessionAlias(request);
  return tracks_.edit(id, [&](Track& track) { return decideFor(request, track, now); });
}

// Checks run in precedence order: stop, disabled, hold time used up, the user's allow or an
// earlier time-out or release, then the domain's mode; the first that matches answers.
GateResponse PausePolicy::decideFor(const GateRequest& request, Track& track, Date now) {
  const std::string& id = request.sessionId;
  track.kind = request.agent;
  // Any request from an id means its previous call is over.
  calls_.end(id, now);

  // A stop drops the id's times and hold, so it no longer competes as recently active; released
  // and timedOut stay as they were.
  if (request.event == GateEvent::stop) {
    track.lastRequestAt.reset();
    track.lastActivity.reset();
    track.hold.reset();
    return answerAllow(request, track, now, std::nullopt);
  }
  track.lastRequestAt = now;
  if (!isEnabled_) return answerAllow(request, track, now, std::nullopt);

  // Nothing in this file clears timedOut, so from here the branch below lets each later request of
  // this id through in any mode.
  if (hasExceededMaximumHold(request, track, now)) {
    track.hold.reset();
    track.released = false;
    track.timedOut = true;
    return answerAllow(request, track, now, kMaximumHoldEnded);
  }
  // A released id stays let go for as long as its calls fit; once a call would overrun it waits
  // without losing its release.
  if (track.forcedAllowed || track.timedOut || (track.released && !callWouldOverrun(id, now))) {
    track.hold.reset();
    return answerAllow(request, track, now, std::nullopt);
  }
  if (track.released) return answerHold(request, track, now, kCallsInFlightWait);

  const Domain& domain = domainFor(id);
  if (domain.mode == PolicyMode::constrained) {
    // The most recently active session in the domain keeps working under constraint, so work never
    // stops entirely, unless its next call would overrun.
    if (mostRecentlyActiveSession(activeCutoff(now), id) == id && !callWouldOverrun(id, now)) {
      track.hold.reset();
      return answerAllow(request, track, now, std::nullopt);
    }
    if (track.forcedHeld) return answerHold(request, track, now, kManualHold);
    if (isExempt(id, now)) {
      track.hold.reset();
      return answerAllow(request, track, now, std::nullopt);
    }
    std::string reason;
    // Subagent starts get their own message; under outside pressure with holdHeavyWork the message
    // names heavy work; otherwise the domain's own reason, if it has one.
    if (request.event == GateEvent::subagentStart)
      reason = kSubagentWaits;
    else if (pressureIsExternal_ && settings_.externalPressureMode == ExternalPressureMode::holdHeavyWork)
      reason = kHeavyWorkWaits;
    else
      reason = domain.reason.value_or(kAgentWaits);
    return answerHold(request, track, now, std::move(reason));
  }

  if (track.forcedHeld) return answerHold(request, track, now, kManualHold);
  // Room now is no promise: calls let go a moment ago may still be growing into it.
  if (request.event != GateEvent::sessionStart && !isExempt(id, now) && callWouldOverrun(id, now))
    return answerHold(request, track, now, kCallsInFlightWait);
  track.hold.reset();
  return answerAllow(request, track, now, std::nullopt);
}

// Only preToolUse and subagentStart begin a tracked call, measured from the session's resident
// bytes when a session is known, and tied to the pid decidePlaced stored.
GateResponse PausePolicy::answerAllow(const GateRequest& request, Track& track, Date now,
                                      std::optional<std::string> reason) {
  if (request.event != GateEvent::stop) track.lastActivity = now;
  if (request.event == GateEvent::preToolUse || request.event == GateEvent::subagentStart) {
    const SessionEntry* session = sessionFor(request.sessionId);
    calls_.begin(request.sessionId, signatureFor(request.sessionId),
                 session ? std::optional(session->residentBytes) : std::nullopt, callAgentPID_, now);
  }
  return GateResponse{GateDecision::allow, 0, std::move(reason)};
}

// The delay is worked out afresh on each hold, while heldSince and isSubagentStart stay as they
// were at the hold's first answer.
GateResponse PausePolicy::answerHold(const GateRequest& request, Track& track, Date now, std::string reason) {
  // A hold keeps the reason it began with, so a gate's message does not flicker.
  if (!track.hold) track.hold = HoldRecord{now, std::move(reason), request.event == GateEvent::subagentStart};
  return GateResponse{GateDecision::hold, retryDelay(request), track.hold->reason};
}

// Bounds given the wrong way round are swapped and a negative lower bound becomes 0. Example: 1000
// and 3000 give a span of 2001, so the delay falls within 1000..3000, fixed for a given id and
// time held. Equal bounds, or both negative (which gives 0), return the lower one.
std::int64_t PausePolicy::retryDelay(const GateRequest& request) const {
  const std::int64_t lower = std::max<std::int64_t>(0, std::min(settings_.minimumRetryAfterMs, settings_.maximumRetryAfterMs));
  const std::int64_t upper = std::max(settings_.minimumRetryAfterMs, settings_.maximumRetryAfterMs);
  if (lower >= upper) return lower;
  // Spread by session and by time held, so that held gates do not all ask at once.
  const auto heldFor = static_cast<std::uint64_t>(std::max<std::int64_t>(0, request.heldForMs));
  const std::uint64_t span = static_cast<std::uint64_t>(upper - lower) + 1;
  return lower + static_cast<std::int64_t>((fnv1a(request.sessionId) ^ heldFor) % span);
}

// The larger of the gate's own count and this record's hold age counts; a maximum of 0 makes every
// request exceed it at once.
bool PausePolicy::hasExceededMaximumHold(const GateRequest& request, const Track& track, Date now) const {
  double held = nonNegative(static_cast<double>(request.heldForMs) / 1000.0);
  if (track.hold) held = std::max(held, nonNegative(secondsBetween(track.hold->heldSince, now)));
  return held >= nonNegative(settings_.maxHoldDuration);
}

// Only a gate id that is not itself a session, reporting a pid the process tables know, is bound;
// rebinding to the same owner changes nothing and skips the refresh.
void PausePolicy::bindSessionAlias(const GateRequest& request) {
  if (!request.agentPID || sessions_.byID.contains(request.sessionId)) return;
  const std::string* owner = sessions_.byPID.find(*request.agentPID);
  if (!owner) return;
  auto [it, inserted] = sessionAliases_.try_emplace(request.sessionId, *owner);
  if (!inserted && it->second == *owner) return;
  it->second = *owner;
  refreshPolicyIds();
}

// Ranks candidates by last activity, then by the newer root start, then by the smaller id; a
// candidate needs a request or session activity at or after the cutoff.
std::optional<std::string> PausePolicy::mostRecentlyActiveSession(double cutoff, const std::string& included) const {
  const std::string* bestId = nullptr;
  double bestActivity = 0, bestStart = 0;
  // Only sessions that share the requester's memory compete with it: agents under another limit
  // neither take its room nor leave it any.
  const std::string& group = domainOf(included);
  /// Whether the id was in the running, better or not.
  auto consider = [&](const std::string& id, const Track* t, const SessionEntry* s) {
    if (!limited_.empty() && domainOf(id) != group) return false;
    // A session the user holds cannot be the one that keeps working, or it would keep every
    // other session waiting behind it.
    if (t && t->forcedHeld) return false;
    const bool hasRequest = t && t->lastRequestAt;
    const bool hasSessionActivity = s && s->lastActivity;
    if (!hasRequest && !hasSessionActivity) return false;
    const double recent = std::max(hasRequest ? policyOrderKey(*t->lastRequestAt) : -HUGE_VAL,
                                   hasSessionActivity ? policyOrderKey(*s->lastActivity) : -HUGE_VAL);
    // Written as a negation so that a NaN key is turned away too.
    if (!(recent >= cutoff)) return false;
    const double activity = t && t->lastActivity ? policyOrderKey(*t->lastActivity)
                            : hasSessionActivity ? policyOrderKey(*s->lastActivity)
                                                 : policyOrderKey(distantPast());
    const double start = s ? policyOrderKey(s->rootStart) : policyOrderKey(distantPast());
    const bool better = !bestId || activity > bestActivity ||
                        (activity == bestActivity && (start > bestStart || (start == bestStart && id < *bestId)));
    if (better) {
      bestId = &id;
      bestActivity = activity;
      bestStart = start;
    }
    return true;
  };
  // Sessions, and the records of ids that belong to one: few, so each is weighed.
  for (const auto& [sid, entry] : sessions_.byID) {
    const Track* own = trackFor(sid);
    if (entry.policyId == sid) {
      consider(sid, own, &entry);
      continue;
    }
    consider(entry.policyId, trackFor(entry.policyId), sessionFor(entry.policyId));
    if (own && own->isCandidate()) consider(sid, own, &entry);
  }
  for (const auto& [alias, target] : sessionAliases_)
    if (const Track* t = trackFor(alias); t && t->isCandidate())
      if (const SessionEntry* s = sessionFor(alias)) consider(alias, t, s);
  // Of the ids that belong to no session, only the first in the order of activity can be the best:
  // they all share the same start. `included` is weighed on its own, since the order may still
  // place it where it stood before this request.
  for (const auto& [activity, id] : tracks_.byActivity()) {
    if (!group.empty()) break;  // they all share the app's memory
    if (bestId && activity < bestActivity) break;  // no id further on can be better
    if (id == included || sessionFor(id)) continue;
    // consider returns true only for an id in the running, so the first such id ends the scan.
    if (consider(id, trackFor(id), nullptr)) break;
  }
  consider(included, trackFor(included), sessionFor(included));
  return bestId ? std::optional(*bestId) : std::nullopt;
}

// A non-finite start does not end the scan, since it says nothing about the holds after it. Ids
// are gathered first and edited afterwards, so the hold index is not changed while it is walked.
// Holds the user forced never expire here.
void PausePolicy::expireAutomaticHolds(Date now) {
  const double limit = nonNegative(settings_.maxHoldDuration);
  std::vector<std::string> ended;
  for (const auto& [since, id] : tracks_.byHold()) {
    const Track* t = tracks_.find(id);
    if (!t || !t->hold || t->forcedHeld) continue;
    if (secondsBetween(t->hold->heldSince, now) >= limit) ended.push_back(id);
    else if (std::isfinite(since)) break;  // every later hold began later still
  }
  for (const auto& id : ended)
    tracks_.edit(id, [](Track& t) {
      t.hold.reset();
      t.released = false;
      t.timedOut = true;
    });
}

// Clears only the hold: an exempt id is not marked released, and holds the user forced stay.
void PausePolicy::dropExemptHolds(Date now) {
  if (!pressureIsExternal_) return;  // nothing is exempt then
  std::vector<std::string> exempt;
  for (const auto& [since, id] : tracks_.byHold())
    if (const Track* t = tracks_.find(id); t && !t->forcedHeld && isExempt(id, now)) exempt.push_back(id);
  for (const auto& id : exempt) tracks_.edit(id, [](Track& t) { t.hold.reset(); });
}

// At most one held id is let go per call, and only when memory pressure is normal, swap is not
// growing fast and load per core is under the limit. Example: 4 GB spare with 1.5 GB pending
// leaves 2.5 GB, so a hold needing 3 GB is skipped and the next, needing 2 GB, goes.
void PausePolicy::releaseOneSessionIfPossible(const std::string& group, const MemoryStats& memory, const CPUStats& cpu,
                                              Date now, bool swapQuick) {
  if (memory.pressure != PressureLevel::normal || swapQuick) return;
  // A core count of zero or less is taken as one core.
  const double cores = cpu.coreCount > 0 ? static_cast<double>(cpu.coreCount) : 1;
  if (cpu.loadAverage1 > nonNegative(settings_.cpuLoadLimitPerCore) * cores) return;
  const auto inDomain = [&](const std::string& id) { return limited_.empty() || domainOf(id) == group; };

  const std::uint64_t spare = roomAboveReserve(memory);
  if (spare == 0) return;

  // Sessions already let go still have to grow into their footprint, and calls in flight into
  // what their kind of call grows by: that room is spoken for.
  std::uint64_t pending = calls_.inFlight(now, inDomain).stillToGrow;
  for (const auto& id : tracks_.released())
    if (inDomain(id)) pending = saturatingAdd(pending, memoryNeed(id, now));
  if (!(pending < spare)) return;
  const std::uint64_t room = spare - pending;

  // The longest held first.
  for (const auto& [since, id] : tracks_.byHold()) {
    const Track* t = tracks_.find(id);
    if (!t || t->forcedHeld || !inDomain(id) || memoryNeed(id, now) > room) continue;
    // The id is copied because edit may change the index that id points into.
    tracks_.edit(std::string(id), [](Track& held) {
      held.hold.reset();
      held.released = true;
    });
    return;
  }
}

// Ranks each session's policy id and each candidate record: holds that began on a subagent start
// come first, and stable_partition keeps the sorted order within each of the two groups. Index 0
// is the first to be released.
std::unordered_map<std::string, std::int64_t> PausePolicy::holdPriorityBySession() const {
  struct Ranked {
    std::string id;
    double start, activity;
    std::uint64_t estimate;
    bool subagentStart;
  };
  // Estimates are taken at the last snapshot's time, else at the last update, so the ranking does
  // not shift with the wall clock between ticks.
  const Date estimateAt = latestSnapshotTime_.value_or(lastUpdated_);
  std::unordered_set<std::string> seen;
  std::vector<Ranked> ranked;
  auto add = [&](const std::string& id) {
    // An id met both as a policy id and as a candidate record is ranked once.
    if (!seen.insert(id).second) return;
    const SessionEntry* s = sessionFor(id);
    const Track* t = trackFor(id);
    const double activity = t && t->lastActivity ? policyOrderKey(*t->lastActivity)
                            : s && s->lastActivity ? policyOrderKey(*s->lastActivity)
                                                   : policyOrderKey(distantPast());
    ranked.push_back(Ranked{id, s ? policyOrderKey(s->rootStart) : policyOrderKey(distantPast()), activity,
                            learner_.estimate(signatureFor(id), estimateAt, settings_).memoryBytes,
                            t && t->hold && t->hold->isSubagentStart});
  };
  for (const auto& [sid, entry] : sessions_.byID) add(entry.policyId);
  for (const auto& [tid, track] : tracks_.all())
    if (track.isCandidate()) add(tid);

  // Newest sessions first; among equals the one idle longest, then the largest.
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.start != b.start) return a.start > b.start;
    if (a.activity != b.activity) return a.activity < b.activity;
    if (a.estimate != b.estimate) return a.estimate > b.estimate;
    // The id breaks the last tie, so the order is total and the same on every call.
    return a.id < b.id;
  });
  std::stable_partition(ranked.begin(), ranked.end(), [](const Ranked& r) { return r.subagentStart; });

  std::unordered_map<std::string, std::int64_t> priorities;
  for (std::size_t i = 0; i < ranked.size(); ++i) priorities.emplace(ranked[i].id, static_cast<std::int64_t>(i));
  return priorities;
}

}  // namespace lumereth
