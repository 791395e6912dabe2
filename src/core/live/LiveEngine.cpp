#include "core/live/LiveEngine.hpp"

#include <algorithm>
#include <set>

#include "core/common/Saturating.hpp"
#include "core/common/Text.hpp"

namespace lumereth {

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

std::string plainHoldReason(const std::optional<std::string>& reason) {
  std::string_view text = trimWhitespace(reason ? std::string_view(*reason) : std::string_view());
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text.empty() ? std::string("Waiting for room") : std::string(text);
}

LiveEngine::LiveEngine(PolicySettings settings, std::optional<FootprintLearner> learner,
                       std::shared_ptr<ProcessController> processes, Clock clock)
    : policy_(settings, std::move(learner), std::make_shared<FunctionPolicyClock>(clock)),
      processes_(std::move(processes)),
      clock_(std::move(clock)),
      settings_(settings),
      orphanDetector_(settings),
      estimator_(settings) {}

void LiveEngine::setEventHandler(EventHandler handler) {
  std::lock_guard lock(mutex_);
  eventHandler_ = handler ? std::make_shared<const EventHandler>(std::move(handler)) : nullptr;
}

void LiveEngine::emit(std::optional<Event> event) {
  if (!event) return;
  std::shared_ptr<const EventHandler> handler;
  {
    std::lock_guard lock(mutex_);
    handler = eventHandler_;
  }
  if (handler) (*handler)(*event);
}

ui::Dashboard LiveEngine::ingest(const SystemSnapshot& snapshot) {
  std::lock_guard tickLock(tickMutex_);
  const Date now = clock_();

  // The pure work runs without the engine lock so gate decisions are not kept waiting by it.
  std::vector<AgentSession> sessions = classifier_.classify(snapshot.processes);

  std::vector<std::string> dropped;
  OrphanDetector detector{PolicySettings{}};
  {
    std::lock_guard lock(mutex_);
    dropped = registry_.reconcile(sessions, now);
    std::set<std::string> ids;
    for (auto& session : sessions) {
      ids.insert(session.id);
      if (auto activity = registry_.activity(session.id)) session.lastActivity = activity->lastAllowed;
      else session.lastActivity.reset();
    }
    std::erase_if(overrides_, [&](const auto& entry) { return !ids.contains(entry.first); });
    std::erase_if(userHoldSince_, [&](const auto& entry) { return !ids.contains(entry.first); });
    detector = orphanDetector_;
  }
  std::vector<OrphanProcess> orphans = detector.detect(snapshot.processes, snapshot.timestamp);

  for (const auto& id : dropped) policy_.forgetSession(id);
  policy_.update(snapshot, sessions);
  const PausePolicyState state = policy_.stateSnapshot();
  const FootprintLearner learner = policy_.learnerSnapshot();

  ConsumerReport consumers = grouper_.report(snapshot, sessions);

  std::lock_guard lock(mutex_);
  if (state.pressureIsExternal) {
    std::set<std::string> held;
    for (const auto& h : state.heldSessions) held.insert(h.sessionId);
    for (const auto& session : sessions)
      if (!held.contains(session.id)) registry_.clearHold(session.id);
  }
  Latest latest;
  latest.timestamp = snapshot.timestamp;
  latest.memory = snapshot.memory;
  latest.cpu = snapshot.cpu;
  latest.headroom = estimator_.estimate(snapshot, learner);
  latest.level = levelTracker_.level(state.mode, snapshot.memory, settings_.memoryReserveFraction);
  latest.sessions = std::move(sessions);
  latest.orphans = std::move(orphans);
  latest.consumers = std::move(consumers);
  latest.mode = state.mode;
  latest.pressureIsExternal = state.pressureIsExternal;
  latest_ = std::move(latest);
  return makeDashboard(*latest_, now);
}

ui::Dashboard LiveEngine::makeDashboard(const Latest& latest, Date now) {
  const double freshness =
      2.0 * static_cast<double>(std::max(settings_.minimumRetryAfterMs, settings_.maximumRetryAfterMs)) / 1000.0 + 2.0;
  ui::Dashboard d;
  d.sessions = latest.sessions;
  for (auto& session : d.sessions) {
    const auto activity = registry_.activity(session.id);
    if (!activity) {
      session.gateState = GateState::unknown;
      continue;
    }
    session.lastActivity = activity->lastAllowed;
    const auto override = overrides_.find(session.id);
    if (override != overrides_.end()) d.overrides[session.id] = override->second;
    if (paused_) {
      session.gateState = GateState::running;
    } else if (override != overrides_.end() && override->second == ui::SessionOverride::hold) {
      session.gateState = GateState::held;
      const auto since = userHoldSince_.find(session.id);
      d.holds[session.id] = ui::HoldInfo{"Held by you", since != userHoldSince_.end() ? since->second : latest.timestamp, true};
    } else if (registry_.gateState(session.id, now, freshness) == GateState::held) {
      session.gateState = GateState::held;
      d.holds[session.id] = ui::HoldInfo{plainHoldReason(activity->holdReason),
                                         activity->holdStarted.value_or(latest.timestamp), false};
    } else {
      session.gateState = GateState::running;
    }
  }
  d.timestamp = std::max(now, latest.timestamp);
  d.memory = latest.memory;
  d.cpu = latest.cpu;
  d.level = latest.level;
  d.isPaused = paused_;
  d.orphans = latest.orphans;
  d.headroom = latest.headroom;
  d.consumers = latest.consumers;
  if (latest.pressureIsExternal && !paused_) d.externalPressure = settings_.externalPressureMode;
  return d;
}

std::optional<ui::Dashboard> LiveEngine::dashboard() {
  std::lock_guard lock(mutex_);
  if (!latest_) return std::nullopt;
  return makeDashboard(*latest_, clock_());
}

ui::Level LiveEngine::level() {
  std::lock_guard lock(mutex_);
  return latest_ ? latest_->level : ui::Level::normal;
}

FootprintLearner LiveEngine::learner() { return policy_.learnerSnapshot(); }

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

GateResponse LiveEngine::decide(const GateRequest& request) {
  std::optional<Event> event;
  GateResponse response;
  try {
    std::lock_guard lock(mutex_);
    const Date now = clock_();
    SessionRegistry::ParentLookup parentLookup;
    if (processes_) parentLookup = [this](std::int32_t pid) { return processes_->parentPID(pid); };
    const SessionRegistry::Resolution resolution = registry_.resolve(request, now, parentLookup);
    GateRequest policyRequest = request;
    policyRequest.sessionId = resolution.policyID;
    response = policy_.decide(policyRequest);
    ++decidedRequestCount_;
    const bool changed = registry_.record(response, request.event, resolution, now);
    if (resolution.isNewUnmatched) event = Event::unknownGateSession;
    else if (changed) event = Event::gateStateChanged;
  } catch (...) {
    // A decision never fails: whatever went wrong, the agent goes on.
    return GateResponse::allow();
  }
  emit(event);
  return response;
}

void LiveEngine::forceAllow(const std::string& id) {
  std::lock_guard lock(mutex_);
  overrides_[id] = ui::SessionOverride::letRun;
  userHoldSince_.erase(id);
  registry_.clearHold(id);
  policy_.forceAllow(id);
}

void LiveEngine::forceHold(const std::string& id) {
  std::lock_guard lock(mutex_);
  overrides_[id] = ui::SessionOverride::hold;
  userHoldSince_[id] = clock_();
  policy_.forceHold(id);
}

void LiveEngine::clearOverride(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = overrides_.find(id);
  const bool wasHold = it != overrides_.end() && it->second == ui::SessionOverride::hold;
  if (it != overrides_.end()) overrides_.erase(it);
  userHoldSince_.erase(id);
  if (wasHold) registry_.clearHold(id);
  policy_.clearOverride(id);
}

void LiveEngine::setPaused(bool paused) {
  std::lock_guard lock(mutex_);
  paused_ = paused;
  if (paused) registry_.clearAllHolds();
  policy_.setEnabled(!paused);
  if (paused && latest_) {
    latest_->mode = PolicyMode::normal;
    latest_->level = ui::Level::normal;
    latest_->pressureIsExternal = false;
    levelTracker_.isCritical = false;
  }
}

bool LiveEngine::isPaused() {
  std::lock_guard lock(mutex_);
  return paused_;
}

void LiveEngine::apply(const PolicySettings& settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
  orphanDetector_ = OrphanDetector(settings);
  estimator_ = CapacityEstimator(settings);
  policy_.updateSettings(settings);
}

PolicySettings LiveEngine::settings() {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::int64_t LiveEngine::decidedRequestCount() {
  std::lock_guard lock(mutex_);
  return decidedRequestCount_;
}

}  // namespace lumereth
