#include "core/live/SessionRegistry.hpp"

#include <algorithm>
#include <cmath>

#include "core/policy/SessionsByPID.hpp"

namespace lumereth {

std::optional<std::string> SessionRegistry::normalisedDirectory(const std::optional<std::string>& directory) {
  if (!directory || directory->empty()) return std::nullopt;
  std::string d = *directory;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

SessionRegistry::Resolution SessionRegistry::resolve(const GateRequest& request, Date now, const ParentLookup& parentPID) {
  const std::string& gateId = request.sessionId;
  if (census_.sessions.contains(gateId)) return {gateId, gateId, false};

  if (auto b = bindings_.find(gateId); b != bindings_.end() && census_.sessions.contains(b->second)) {
    if (request.agentPID) {
      const std::string* owner = census_.sessionByPID.find(*request.agentPID);
      // The agent's process now belongs to another session: follow it (its activity stays put).
      if (owner && *owner != b->second) b->second = *owner;
    }
    return {b->second, b->second, false};
  }

  if (auto found = match(request, parentPID)) {
    bind(gateId, *found);
    return {*found, *found, false};
  }

  const bool isNew = !pending_.contains(gateId);
  if (isNew && pending_.size() >= kMaxPending) evictLongestUnseen();
  pending_.put(gateId, Pending{request.agent, request.agentPID, request.workingDirectory, now});
  return {gateId, std::nullopt, isNew};
}

void SessionRegistry::evictLongestUnseen() {
  if (pending_.empty()) return;
  const std::string oldest = pending_.byLastSeen().begin()->second;
  activities_.erase(oldest);
  // Bounded too: without ticks nobody collects them, and the policy bounds its own records.
  if (evicted_.size() >= kMaxPending) evicted_.erase(evicted_.begin());
  evicted_.push_back(oldest);
  pending_.erase(oldest);
}

double SessionRegistry::PendingIds::keyOf(const Pending& pending) {
  const double seen = secondsSince1970(pending.lastSeen);
  return std::isnan(seen) ? -HUGE_VAL : seen;
}

void SessionRegistry::PendingIds::put(const std::string& id, Pending pending) {
  auto [it, added] = byID_.try_emplace(id);
  if (!added) byLastSeen_.erase({keyOf(it->second), id});
  it->second = std::move(pending);
  try {
    byLastSeen_.emplace(keyOf(it->second), id);
  } catch (...) {
    byID_.erase(it);  // an id the order does not hold would never be pushed out
    throw;
  }
}

void SessionRegistry::PendingIds::erase(const std::string& id) {
  auto it = byID_.find(id);
  if (it == byID_.end()) return;
  byLastSeen_.erase({keyOf(it->second), id});
  byID_.erase(it);
}

bool SessionRegistry::needsAncestry(const GateRequest& request) const {
  if (!request.agentPID || *request.agentPID < 2 || census_.sessions.contains(request.sessionId)) return false;
  if (auto b = bindings_.find(request.sessionId); b != bindings_.end() && census_.sessions.contains(b->second)) return false;
  return !census_.sessionByPID.contains(*request.agentPID);
}

std::optional<std::string> SessionRegistry::match(const GateRequest& request, const ParentLookup& parentPID) const {
  if (request.agentPID && *request.agentPID > 1) {
    std::int32_t pid = *request.agentPID;
    for (int looked = 1;; ++looked) {
      if (const std::string* owner = census_.sessionByPID.find(pid)) return *owner;
      if (!parentPID || looked >= kMaxAncestryLookups) break;
      const auto parent = parentPID(pid);
      if (!parent || *parent == pid || *parent < 2) break;
      pid = *parent;
    }
  }
  return matchDirectory(request.agent, request.workingDirectory);
}

std::optional<std::string> SessionRegistry::matchDirectory(AgentKind agent,
                                                           const std::optional<std::string>& directory) const {
  const auto wanted = normalisedDirectory(directory);
  if (!wanted) return std::nullopt;
  std::optional<std::string> only;
  for (const auto& [id, info] : census_.sessions) {
    if (info.kind != agent || info.workingDirectory != wanted) continue;
    if (only) return std::nullopt;  // ambiguous: two sessions of this kind work there
    only = id;
  }
  return only;
}

void SessionRegistry::bind(const std::string& gateId, const std::string& sessionId) {
  bindings_[gateId] = sessionId;
  pending_.erase(gateId);
  auto moved = activities_.find(gateId);
  if (moved == activities_.end() || gateId == sessionId) return;
  Activity gate = moved->second;
  activities_.erase(moved);
  auto existing = activities_.find(sessionId);
  if (existing == activities_.end()) {
    activities_.emplace(sessionId, gate);
    return;
  }
  Activity& session = existing->second;
  if (session.lastRequest >= gate.lastRequest) return;
  const Date firstSeen = std::min(session.firstSeen, gate.firstSeen);
  std::optional<Date> lastAllowed = gate.lastAllowed;
  if (session.lastAllowed && (!lastAllowed || *session.lastAllowed > *lastAllowed)) lastAllowed = session.lastAllowed;
  session = gate;
  session.firstSeen = firstSeen;
  session.lastAllowed = lastAllowed;
}

bool SessionRegistry::record(const GateResponse& response, GateEvent event, const Resolution& resolution, Date now) {
  const std::string& id = resolution.policyID;
  auto it = activities_.find(id);
  const bool hadActivity = it != activities_.end();
  const GateDecision previous = hadActivity ? it->second.lastDecision : GateDecision::allow;
  Activity a = hadActivity ? it->second : Activity{now, now, {}, GateDecision::allow, {}, {}, {}};
  a.lastRequest = now;
  a.lastDecision = response.decision;
  if (response.decision == GateDecision::hold) {
    if (!a.holdStarted) a.holdStarted = now;
    a.lastHold = now;
    a.holdReason = response.reason;
  } else {
    if (event != GateEvent::stop) a.lastAllowed = now;
    a.holdStarted.reset();
    a.lastHold.reset();
    a.holdReason.reset();
  }
  activities_[id] = a;
  if (!resolution.sessionID) return false;
  return !hadActivity || previous != response.decision;
}

SessionRegistry::Census SessionRegistry::census(const std::vector<AgentSession>& sessions) {
  Census c;
  for (const auto& s : sessions) c.sessions[s.id] = SessionInfo{s.kind, normalisedDirectory(s.workingDirectory)};
  c.sessionByPID = SessionsByPID(sessions);
  return c;
}

std::vector<std::string> SessionRegistry::reconcile(Census& census, Date now) {
  // Most ticks see the same sessions as the one before. An id waits because resolve found no session
  // for it, by more than this matches (ancestry too), so against the same sessions only its age
  // needs a look. This runs under the engine's lock with up to kMaxPending ids waiting.
  const bool sameSessions = census.sessions == census_.sessions && census.sessionByPID == census_.sessionByPID;
  std::swap(census_, census);

  std::erase_if(bindings_, [&](const auto& entry) { return !census_.sessions.contains(entry.second); });

  std::vector<std::string> settled = std::move(evicted_);
  evicted_.clear();
  if (sameSessions) {
    // Only age can end a wait, and the oldest come first.
    std::vector<std::string> expired;
    for (const auto& [seen, id] : pending_.byLastSeen()) {
      if (secondsBetween(pending_.all().at(id).lastSeen, now) > pendingLifetime_) expired.push_back(id);
      else if (std::isfinite(seen)) break;
    }
    for (const auto& id : expired) {
      activities_.erase(id);
      settled.push_back(id);
      pending_.erase(id);
    }
  } else {
    // Walked in place: a copy of every waiting id would be made under the lock too. A step erases
    // at most the entry it stands on.
    const auto& waiting = pending_.all();
    for (auto it = waiting.begin(); it != waiting.end();) {
      const auto next = std::next(it);
      const Pending& p = it->second;
      // The id now names a session of its own: what it did while waiting is that session's, and
      // reporting it as settled would make its owner forget the live session.
      if (census_.sessions.contains(it->first)) {
        pending_.erase(std::string(it->first));
        it = next;
        continue;
      }
      std::optional<std::string> target;
      if (p.agentPID)
        if (const std::string* owner = census_.sessionByPID.find(*p.agentPID)) target = *owner;
      if (!target) target = matchDirectory(p.agent, p.workingDirectory);
      if (target || secondsBetween(p.lastSeen, now) > pendingLifetime_) {
        const std::string id = it->first;  // both erase the entry that holds the key
        if (target) {
          bind(id, *target);
        } else {
          activities_.erase(id);
          pending_.erase(id);
        }
        settled.push_back(id);
      }
      it = next;
    }
  }

  // A waiting id takes its activity along when it goes (bound, expired or pushed out), so activity
  // can outlive its id only when a session ended.
  if (!sameSessions)
    std::erase_if(activities_, [&](const auto& entry) {
      return !census_.sessions.contains(entry.first) && !pending_.contains(entry.first);
    });
  return settled;
}

std::optional<SessionRegistry::Activity> SessionRegistry::activity(const std::string& id) const {
  auto it = activities_.find(id);
  if (it == activities_.end()) return std::nullopt;
  return it->second;
}

GateState SessionRegistry::gateState(const std::string& id, Date now, double holdFreshness) const {
  auto it = activities_.find(id);
  if (it == activities_.end()) return GateState::unknown;
  const Activity& a = it->second;
  if (a.lastDecision == GateDecision::hold && a.lastHold && secondsBetween(*a.lastHold, now) <= holdFreshness)
    return GateState::held;
  return GateState::running;
}

void SessionRegistry::dropHold(Activity& activity) {
  if (activity.lastDecision != GateDecision::hold) return;
  activity.lastDecision = GateDecision::allow;
  activity.holdStarted.reset();
  activity.lastHold.reset();
  activity.holdReason.reset();
}

void SessionRegistry::clearHold(const std::string& id) {
  if (auto it = activities_.find(id); it != activities_.end()) dropHold(it->second);
}

void SessionRegistry::clearAllHolds() {
  for (auto& [id, a] : activities_) dropHold(a);
}

std::optional<std::string> SessionRegistry::session(const std::string& gateSessionId) const {
  if (census_.sessions.contains(gateSessionId)) return gateSessionId;
  if (auto it = bindings_.find(gateSessionId); it != bindings_.end()) return it->second;
  return std::nullopt;
}

}  // namespace lumereth
