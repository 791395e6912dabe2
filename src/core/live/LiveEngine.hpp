// The heart of the runtime: each tick turns one system snapshot into a Dashboard (agents, gate
// states, leftovers, policy mode, headroom, memory consumers), and between ticks it answers the gate
// server as its decider. It also carries the user's manual controls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/agents/AgentClassifier.hpp"
#include "core/agents/MemoryConsumers.hpp"
#include "core/agents/OrphanDetector.hpp"
#include "core/common/FaultTally.hpp"
#include "core/live/Dashboard.hpp"
#include "core/live/RecentAncestry.hpp"
#include "core/live/SessionRegistry.hpp"
#include "core/policy/CapacityEstimator.hpp"
#include "core/policy/PausePolicy.hpp"
#include "core/probes/ProcessController.hpp"

namespace lumereth {

/// Hysteresis for the critical level: entered below half the reserve, left above three quarters.
struct LevelTracker {
  bool isCritical = false;
  ui::Level level(PolicyMode mode, const MemoryStats& memory, double reserveFraction);
};

/// Thread-safe: ticks, gate decisions and user controls may come from different threads. The lock
/// order is engine, then policy; the event handler is always called with no lock held. A gate
/// decision holds the engine lock only for bookkeeping: it reads /proc before taking it, and no
/// tick keeps the lock for more than its bookkeeping either.
class LiveEngine : public GateDecider {
 public:
  enum class Event { gateStateChanged, unknownGateSession };
  using EventHandler = std::function<void(Event)>;
  using Clock = std::function<Date()>;

  /// A dashboard with its place among all the engine made: a higher number saw newer state.
  struct NumberedDashboard {
    ui::Dashboard dashboard;
    std::uint64_t number = 0;
  };

  LiveEngine(PolicySettings settings, std::optional<FootprintLearner> learner,
             std::shared_ptr<ProcessController> processes, Clock clock);

  /// Installs (or, with an empty function, removes) the event sink. It is called on the gate's
  /// path, so it must neither block nor write anywhere.
  void setEventHandler(EventHandler handler);

  /// One tick. Ticks are serialised among themselves; gate decisions may run while one is in
  /// progress.
  ui::Dashboard ingest(const SystemSnapshot& snapshot) { return ingestNumbered(snapshot).dashboard; }
  NumberedDashboard ingestNumbered(const SystemSnapshot& snapshot);

  /// The dashboard of the latest tick at the engine clock's current time; absent before the first.
  std::optional<ui::Dashboard> dashboard();
  std::optional<NumberedDashboard> numberedDashboard();
  ui::Level level();
  FootprintLearner learner();
  /// Whether a tool call let go is still growing or holds what it took: the loop samples at its
  /// active pace until it is done, so that its peak is seen.
  bool watchesCalls() const { return policy_.watchesCalls(); }
  std::optional<OrphanProcess> orphan(std::int32_t pid);
  std::vector<OrphanProcess> orphans();

  GateResponse decide(const GateRequest& request) override;

  void forceAllow(const std::string& sessionID);
  void forceHold(const std::string& sessionID);
  void clearOverride(const std::string& sessionID);
  /// Pausing lets every agent run; with `until`, the pause is meant to end then (the data source's
  /// loop ends it through endPauseIfDue). Resuming, or pausing again, replaces any end time.
  void setPaused(bool paused, std::optional<Date> until = std::nullopt);
  /// Resumes when a timed pause is over at `now`; true when it did. Atomic, so a pause the user
  /// renewed in the meantime is never ended by the old time.
  bool endPauseIfDue(Date now);
  /// When the current pause ends on its own; absent when not paused or paused until resumed.
  std::optional<Date> pausedUntil();
  bool isPaused();
  /// Takes the settings through normalizedPolicy, as it does at construction.
  void apply(const PolicySettings& settings);
  /// The settings in use, normalised.
  PolicySettings settings();
  std::int64_t decidedRequestCount();
  /// Gate decisions that failed (and let their agents go) since the last call.
  std::optional<FaultTally::Report> takeDecisionFaults();

  static constexpr double kPendingLifetime = 600;
  // Enough for the memory screen of a tall terminal; the windows show fewer, and the rest adds up
  // in the remainder either way.
  static constexpr std::int64_t kConsumerLimit = 48;

 private:
  struct Latest {
    Date timestamp;
    MemoryStats memory;
    CPUStats cpu;
    std::vector<MemoryLimit> memoryLimits;
    std::optional<std::string> ownMemoryLimit;
    std::vector<AgentSession> sessions;
    std::vector<OrphanProcess> orphans;
    Headroom headroom;
    ConsumerReport consumers;
    PolicyMode mode = PolicyMode::normal;
    ui::Level level = ui::Level::normal;
    bool pressureIsExternal = false;
  };

  /// What a dashboard needs of the engine's own state, taken under mutex_; the copy of the
  /// tick's (large) results happens after the lock is released.
  struct GateView {
    std::shared_ptr<const Latest> latest;
    std::vector<std::optional<SessionRegistry::Activity>> activities;  ///< per session of latest
    std::vector<GateState> gateStates;
    std::map<std::string, ui::HoldInfo> holds;
    std::map<std::string, ui::SessionOverride> overrides;
    bool paused = false;
    std::optional<Date> pausedUntil;
    std::optional<ExternalPressureMode> externalPressure;
    Date now;
    std::uint64_t number = 0;
  };
  GateView gateViewLocked(Date now);  // requires mutex_ and latest_
  static NumberedDashboard makeDashboard(GateView view);
  GateResponse decideOrThrow(const GateRequest& request, std::optional<Event>& event);
  /// The agent's parent chain, read without any lock held.
  RecentAncestry::Chain ancestryOf(std::int32_t pid);
  void setPausedLocked(bool paused, std::optional<Date> until);  // requires mutex_
  void emit(std::optional<Event> event);

  std::mutex tickMutex_;  // one tick at a time; taken before mutex_
  std::mutex mutex_;
  PausePolicy policy_;
  const AgentClassifier classifier_{};
  const ConsumerGrouper grouper_{kConsumerLimit};
  std::shared_ptr<ProcessController> processes_;
  Clock clock_;
  SessionRegistry registry_{kPendingLifetime};
  RecentAncestry ancestry_;
  LevelTracker levelTracker_;
  bool paused_ = false;
  std::optional<Date> pausedUntil_;
  std::shared_ptr<const Latest> latest_;
  std::shared_ptr<const EventHandler> eventHandler_;
  std::int64_t decidedRequestCount_ = 0;
  std::uint64_t dashboardsMade_ = 0;
  FaultTally decisionFaults_;
};

/// A hold reason for display: trimmed, trailing full stops removed, "Waiting for room" when empty.
std::string plainHoldReason(const std::optional<std::string>& reason);

}  // namespace lumereth
