/*
 * Turns periodic system readings into dashboards and answers agents' gate requests from other
 * threads. ingestNumbered runs one tick at a time under tickMutex_: it classifies processes into
 * sessions, reconciles them with the registry, detects orphans, updates the policy, and swaps a
 * finished Latest record into latest_. decide places each request through the registry, asks the
 * policy, records the answer, and never throws. Dashboards combine latest_ with registry and
 * override state, built under mutex_ by gateViewLocked and finished outside it by makeDashboard.
 * Slow work, such as classification, /proc ancestry walks and freeing old records, is kept off
 * mutex_.
 */
#include "core/live/LiveEngine.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/common/Saturating.hpp"
#include "core/common/Text.hpp"
#include "core/models/MemoryLimits.hpp"

namespace lumereth {

// A normal mode always gives normal and forgets any critical state, and critical pressure always
// gives critical. Otherwise the threshold is higher once critical, which gives hysteresis. With 16
// GB physical and a reserve of 0.2, the level turns critical below 1.6 GB available and stays
// critical until 2.4 GB is free.
ui::Level LevelTracker::level(PolicyMode mode, const MemoryStats& memory, double reserveFraction) {
  if (mode == PolicyMode::normal) {
    isCritical = false;
    return ui::Level::normal;
  }
  if (memory.pressure == PressureLevel::critical) {
    isCritical = true;
    return ui::Level::critical;
  }
  const double reserve = clampDouble(reserveFraction, 0, 1);
  const double factor = isCritical ? 0.75 : 0.5;
  isCritical = static_cast<double>(memory.availableBytes) < factor * reserve * static_cast<double>(memory.physicalBytes);
  return isCritical ? ui::Level::critical : ui::Level::constrained;
}

// Trims whitespace, then trailing periods. For example, "  Low memory.. " gives "Low memory"; an
// absent or blank reason gives "Waiting for room".
std::string plainHoldReason(const std::optional<std::string>& reason) {
  std::string_view text = trimWhitespace(reason ? std::string_view(*reason) : std::string_view());
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text.empty() ? std::string("Waiting for room") : std::string(text);
}

// Settings are normalised before the policy sees them, and the policy reads time from the same
// clock, wrapped.
LiveEngine::LiveEngine(PolicySettings settings, std::optional<FootprintLearner> learner,
                       std::shared_ptr<ProcessController> processes, Clock clock)
    : policy_(normalizedPolicy(settings), std::move(learner), std::make_shared<FunctionPolicyClock>(clock)),
      processes_(std::move(processes)),
      clock_(std::move(clock)) {}

// The handler is stored as a shared pointer to const, so emit can copy it under the lock and call
// it without the lock. An empty handler is stored as null.
void LiveEngine::setEventHandler(EventHandler handler) {
  std::lock_guard lock(mutex_);
  eventHandler_ = handler ? std::make_shared<const EventHandler>(std::move(handler)) : nullptr;
}

// The handler runs with mutex_ released, so a handler that calls back into the engine does not
// block on the non-recursive mutex.
void LiveEngine::emit(std::optional<Event> event) {
  if (!event) return;
  std::shared_ptr<const EventHandler> handler;
  {
    std::lock_guard lock(mutex_);
    handler = eventHandler_;
  }
  if (handler) (*handler)(*event);
}

// tickMutex_ allows only one tick at a time; gate decisions take mutex_ only.
LiveEngine::NumberedDashboard LiveEngine::ingestNumbered(const SystemSnapshot& snapshot) {
  std::lock_guard tickLock(tickMutex_);
  const Date now = clock_();

  // The pure work runs without the engine lock so gate decisions are not kept waiting by it.
  std::vector<AgentSession> sessions = classifier_.classify(snapshot.processes);

  // Ids the registry dropped are collected under the lock, and the policy forgets them after the
  // lock is released.
  std::vector<std::string> dropped;
  // The policy owns the settings; the detector and the estimator read this tick's copy.
  const PolicySettings settings = policy_.settings();
  const OrphanDetector detector(settings, processes_);
  const CapacityEstimator estimator(settings);
  // Built before the lock; after reconcile it holds the registry's previous census, freed off the lock.
  SessionRegistry::Census census = SessionRegistry::census(sessions);
  {
    std::lock_guard lock(mutex_);
    dropped = registry_.reconcile(census, now);
    std::set<std::string> ids;
    // Each session takes lastAllowed from the registry, or none when the registry has no activity
    // for it.
    for (auto& session : sessions) {
      ids.insert(session.id);
      if (auto activity = registry_.activity(session.id)) session.lastActivity = activity->lastAllowed;
      else session.lastActivity.reset();
    }
    // The user's choices belong to sessions; they end with them.
    policy_.keepOverridesOf(ids);
  }
  // Orphan detection needs only this tick's settings copy and the snapshot, so it runs without the
  // lock.
  std::vector<OrphanProcess> orphans = detector.detect(snapshot.processes, snapshot.timestamp);

  // Dropped sessions are forgotten before the policy is updated with the new session list.
  for (const auto& id : dropped) policy_.forgetSession(id);
  policy_.update(snapshot, sessions);
  const PausePolicy::TickView state = policy_.tickView();
  const FootprintLearner learner = policy_.learnerSnapshot();

  // The record is filled completely before it is published, so readers never see a half-built one.
  auto latest = std::make_shared<Latest>();
  latest->timestamp = snapshot.timestamp;
  latest->memory = snapshot.memory;
  latest->cpu = snapshot.cpu;
  latest->memoryLimits = memoryLimitsInForce(snapshot, sessions);
  latest->ownMemoryLimit = snapshot.ownMemoryLimit;
  latest->headroom = estimator.estimate(snapshot, learner);
  latest->consumers = grouper_.report(snapshot, sessions);
  latest->sessions = std::move(sessions);
  latest->orphans = std::move(orphans);
  latest->mode = state.mode;
  latest->pressureIsExternal = state.pressureIsExternal;

  GateView view;
  std::shared_ptr<const Latest> previous;  // released after the lock: freeing a tick's results is not bookkeeping
  {
    std::lock_guard lock(mutex_);
    // While pressure comes from outside, the registry holds of sessions the policy did not keep
    // held are cleared.
    if (state.pressureIsExternal)
      for (const auto& session : latest->sessions)
        if (!state.heldWhileExternal.contains(session.id)) registry_.clearHold(session.id);
    // The level is computed under the lock because setPausedLocked also resets levelTracker_ under
    // the same lock.
    latest->level = levelTracker_.level(state.mode, snapshot.memory, settings.memoryReserveFraction);
    // The old record moves into previous and is freed when the function returns, after the lock is
    // released.
    previous = std::exchange(latest_, std::move(latest));
    view = gateViewLocked(now);
  }
  return makeDashboard(std::move(view));
}

// Freshness in seconds is twice the larger retry bound plus two. For example, bounds of 1000 ms
// and 5000 ms give 2 × 5000 / 1000 + 2 = 12. The registry uses this value to judge whether a hold
// is still current.
LiveEngine::GateView LiveEngine::gateViewLocked(Date now) {
  const PolicySettings settings = policy_.settings();
  const double freshness =
      2.0 * static_cast<double>(std::max(settings.minimumRetryAfterMs, settings.maximumRetryAfterMs)) / 1000.0 + 2.0;
  GateView view;
  view.latest = latest_;
  view.paused = paused_;
  view.pausedUntil = pausedUntil_;
  view.now = now;
  // Every view gets the next number, so a later dashboard always carries a higher number.
  view.number = ++dashboardsMade_;
  // External pressure is shown only while holding is not paused.
  if (latest_->pressureIsExternal && !paused_) view.externalPressure = settings.externalPressureMode;
  const auto overrides = policy_.overrides();
  view.activities.reserve(latest_->sessions.size());
  view.gateStates.reserve(latest_->sessions.size());
  // A session with no registry activity stays unknown and lists no override. Otherwise the first
  // match sets the state: a pause gives running; a user hold gives held, "Held by you"; a current
  // registry hold gives held, with the cleaned reason and a start time that falls back to the
  // reading's time; anything else gives running. A let-run override is only listed.
  for (const auto& session : latest_->sessions) {
    auto activity = registry_.activity(session.id);
    GateState state = GateState::unknown;
    if (activity) {
      const auto override = overrides.find(session.id);
      const bool userHold = override != overrides.end() && override->second.hold;
      if (override != overrides.end())
        view.overrides[session.id] = userHold ? ui::SessionOverride::hold : ui::SessionOverride::letRun;
      if (paused_) {
        state = GateState::running;
      } else if (userHold) {
        state = GateState::held;
        view.holds[session.id] = ui::HoldInfo{"Held by you", override->second.since, true};
      } else if (registry_.gateState(session.id, now, freshness) == GateState::held) {
        state = GateState::held;
        view.holds[session.id] = ui::HoldInfo{plainHoldReason(activity->holdReason),
                                              activity->holdStarted.value_or(latest_->timestamp), false};
      } else {
        state = GateState::running;
      }
    }
    // Both vectors get one entry per session, so they stay index-aligned with latest_->sessions,
    // which makeDashboard depends on.
    view.activities.push_back(std::move(activity));
    view.gateStates.push_back(state);
  }
  return view;
}

// Runs without the lock. view.latest keeps its record alive even if a tick replaces latest_
// meanwhile. The dashboard time is the later of now and the reading's time.
LiveEngine::NumberedDashboard LiveEngine::makeDashboard(GateView view) {
  const Latest& latest = *view.latest;
  ui::Dashboard d;
  d.sessions = latest.sessions;
  for (std::size_t i = 0; i < d.sessions.size(); ++i) {
    d.sessions[i].gateState = view.gateStates[i];
    if (view.activities[i]) d.sessions[i].lastActivity = view.activities[i]->lastAllowed;
  }
  d.timestamp = std::max(view.now, latest.timestamp);
  d.memory = latest.memory;
  d.cpu = latest.cpu;
  d.memoryLimits = latest.memoryLimits;
  d.ownMemoryLimit = latest.ownMemoryLimit;
  d.level = latest.level;
  d.isPaused = view.paused;
  d.holds = std::move(view.holds);
  d.overrides = std::move(view.overrides);
  d.orphans = latest.orphans;
  d.headroom = latest.headroom;
  d.consumers = latest.consumers;
  d.externalPressure = view.externalPressure;
  d.mode = latest.mode;
  d.pausedUntil = view.pausedUntil;
  return {std::move(d), view.number};
}

// Empty until the first tick has stored a reading.
std::optional<ui::Dashboard> LiveEngine::dashboard() {
  auto numbered = numberedDashboard();
  if (!numbered) return std::nullopt;
  return std::move(numbered->dashboard);
}

// Builds a fresh view at the clock's present time, so gate states and its number are current even
// between ticks.
std::optional<LiveEngine::NumberedDashboard> LiveEngine::numberedDashboard() {
  GateView view;
  {
    std::lock_guard lock(mutex_);
    if (!latest_) return std::nullopt;
    view = gateViewLocked(clock_());
  }
  return makeDashboard(std::move(view));
}

// Before the first reading, the level is normal.
ui::Level LiveEngine::level() {
  std::lock_guard lock(mutex_);
  return latest_ ? latest_->level : ui::Level::normal;
}

FootprintLearner LiveEngine::learner() { return policy_.learnerSnapshot(); }

// A linear search of the last reading's orphans; it returns a copy.
std::optional<OrphanProcess> LiveEngine::orphan(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  if (!latest_) return std::nullopt;
  for (const auto& o : latest_->orphans)
    if (o.process.pid == pid) return o;
  return std::nullopt;
}

std::vector<OrphanProcess> LiveEngine::orphans() {
  std::lock_guard lock(mutex_);
  return latest_ ? latest_->orphans : std::vector<OrphanProcess>{};
}

// Any exception becomes an allow answer, tallied in decisionFaults_, and no event is emitted for
// it. A successful decision's event is emitted after decideOrThrow has released mutex_.
GateResponse LiveEngine::decide(const GateRequest& request) {
  std::optional<Event> event;
  GateResponse response;
  try {
    response = decideOrThrow(request, event);
  } catch (const std::exception& error) {
    // A decision never fails: whatever went wrong, the agent goes on. Someone off the gate's path
    // reports it.
    decisionFaults_.note(error.what());
    return GateResponse::allow();
  } catch (...) {
    decisionFaults_.note("an error of unknown kind");
    return GateResponse::allow();
  }
  emit(event);
  return response;
}

GateResponse LiveEngine::decideOrThrow(const GateRequest& request, std::optional<Event>& event) {
  // Walking the agent's ancestry reads /proc, which can be slow: read it before taking the lock,
  // and only when the registry cannot place the request without it. The chain stays true while
  // the lock is away; only the sessions it is matched against may move on.
  RecentAncestry::Chain chain;
  // The lock is taken only to ask whether the registry needs ancestry, and only when a process
  // controller exists.
  bool walk = false;
  if (processes_) {
    std::lock_guard lock(mutex_);
    walk = registry_.needsAncestry(request);
  }
  if (walk) chain = ancestryOf(*request.agentPID);
  SessionRegistry::ParentLookup parentLookup;
  if (walk)
    parentLookup = [&chain](std::int32_t pid) -> std::optional<std::int32_t> {
      for (const auto& [child, parent] : chain)
        if (child == pid) return parent;
      return std::nullopt;
    };

  // Resolving, deciding and recording all happen under one lock, so all three see the same
  // registry.
  std::lock_guard lock(mutex_);
  const Date now = clock_();
  const SessionRegistry::Resolution resolution = registry_.resolve(request, now, parentLookup);
  GateRequest policyRequest = request;
  policyRequest.sessionId = resolution.policyID;
  // The registry has placed the request; the policy must not place it again by its own older
  // picture of the sessions (it is one tick behind the registry while a tick runs).
  policyRequest.agentPID.reset();
  const GateResponse response = policy_.decidePlaced(policyRequest, request.agentPID);
  // Counts only decisions that got this far without throwing.
  ++decidedRequestCount_;
  const bool changed = registry_.record(response, request.event, resolution, now);
  // A new unmatched session takes precedence over a state change when the event is chosen.
  if (resolution.isNewUnmatched) event = Event::unknownGateSession;
  else if (changed) event = Event::gateStateChanged;
  return response;
}

// A chain remembered for the pid is reused. Otherwise it walks at most kMaxAncestryLookups − 1
// parents, stopping when a lookup fails, a process is its own parent, or the parent is below 2.
// For example, 500 → 400 → 1 gives (500,400),(400,1). An empty chain is remembered too.
RecentAncestry::Chain LiveEngine::ancestryOf(std::int32_t pid) {
  const Date now = clock_();
  if (auto known = ancestry_.find(pid, now)) return std::move(*known);
  RecentAncestry::Chain chain;
  for (std::int32_t at = pid, looked = 1; looked < SessionRegistry::kMaxAncestryLookups; ++looked) {
    const auto parent = processes_->parentPID(at);
    if (!parent) break;
    chain.emplace_back(at, *parent);
    if (*parent == at || *parent < 2) break;
    at = *parent;
  }
  ancestry_.remember(pid, chain, now);
  return chain;
}

// Merges the engine's tally with the policy's. Counts are added, and the engine's last message is
// kept unless it is empty.
std::optional<FaultTally::Report> LiveEngine::takeDecisionFaults() {
  auto own = decisionFaults_.take();
  auto policy = policy_.takeDecisionFaults();
  if (!own) return policy;
  if (policy) {
    own->count += policy->count;
    if (own->last.empty()) own->last = policy->last;
  }
  return own;
}

// Clearing the registry hold first lets the session show as running at once.
void LiveEngine::forceAllow(const std::string& id) {
  std::lock_guard lock(mutex_);
  registry_.clearHold(id);
  policy_.forceAllow(id);
}

// Only the policy override is set; gateViewLocked shows the session as held from that override.
void LiveEngine::forceHold(const std::string& id) {
  std::lock_guard lock(mutex_);
  policy_.forceHold(id);
}

// Ending a hold override also clears the registry hold; ending a let-run override leaves the
// registry as it is.
void LiveEngine::clearOverride(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto overrides = policy_.overrides();
  const auto it = overrides.find(id);
  if (it != overrides.end() && it->second.hold) registry_.clearHold(id);
  policy_.clearOverride(id);
}

// Unpausing always discards the end time.
void LiveEngine::setPaused(bool paused, std::optional<Date> until) {
  std::lock_guard lock(mutex_);
  setPausedLocked(paused, paused ? until : std::nullopt);
}

// Ends only a timed pause whose end has come; a pause with no end time never ends here. Returns
// true when it ended one.
bool LiveEngine::endPauseIfDue(Date now) {
  std::lock_guard lock(mutex_);
  if (!paused_ || !pausedUntil_ || now < *pausedUntil_) return false;
  setPausedLocked(false, std::nullopt);
  return true;
}

std::optional<Date> LiveEngine::pausedUntil() {
  std::lock_guard lock(mutex_);
  return pausedUntil_;
}

// Pausing clears every hold and disables the policy. latest_ is replaced by a calm copy instead of
// being edited, because makeDashboard may still be reading the old record without the lock.
// Resetting the tracker makes the next tick start from the lower threshold.
void LiveEngine::setPausedLocked(bool paused, std::optional<Date> until) {
  paused_ = paused;
  pausedUntil_ = until;
  if (paused) registry_.clearAllHolds();
  policy_.setEnabled(!paused);
  if (paused && latest_) {
    auto calm = std::make_shared<Latest>(*latest_);
    calm->mode = PolicyMode::normal;
    calm->level = ui::Level::normal;
    calm->pressureIsExternal = false;
    latest_ = std::move(calm);
    levelTracker_.isCritical = false;
  }
}

bool LiveEngine::isPaused() {
  std::lock_guard lock(mutex_);
  return paused_;
}

// Normalised the same way as in the constructor.
void LiveEngine::apply(const PolicySettings& settings) { policy_.updateSettings(normalizedPolicy(settings)); }

PolicySettings LiveEngine::settings() { return policy_.settings(); }

// Read under mutex_, the same lock under which decideOrThrow increments it.
std::int64_t LiveEngine::decidedRequestCount() {
  std::lock_guard lock(mutex_);
  return decidedRequestCount_;
}

}  // namespace lumereth
