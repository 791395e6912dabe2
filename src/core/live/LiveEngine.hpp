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
#include "core/live/Dashboard.hpp"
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
/// order is engine, then policy; the event handler is always called with no lock held.
class LiveEngine : public GateDecider {
 public:
  enum class Event { gateStateChanged, unknownGateSession };
  using EventHandler = std::function<void(Event)>;
  using Clock = std::function<Date()>;

  LiveEngine(PolicySettings settings, std::optional<FootprintLearner> learner,
             std::shared_ptr<ProcessController> processes, Clock clock);

  /// Installs (or, with an empty function, removes) the event sink. It must not block.
  void setEventHandler(EventHandler handler);

  /// One tick. Ticks are serialised among themselves; gate decisions may run while one is in
  /// progress.
  ui::Dashboard ingest(const SystemSnapshot& snapshot);

  /// The dashboard of the latest tick at the engine clock's current time; absent before the first.
  std::optional<ui::Dashboard> dashboard();
  ui::Level level();
  FootprintLearner learner();
  std::optional<OrphanProcess> orphan(std::int32_t pid);
  std::vector<OrphanProcess> orphans();

  GateResponse decide(const GateRequest& request) override;

  void forceAllow(const std::string& sessionID);
  void forceHold(const std::string& sessionID);
  void clearOverride(const std::string& sessionID);
  void setPaused(bool paused);
  bool isPaused();
  void apply(const PolicySettings& settings);
  PolicySettings settings();
  std::int64_t decidedRequestCount();

  static constexpr double kPendingLifetime = 600;
  static constexpr std::int64_t kConsumerLimit = 6;

 private:
  struct Latest {
    Date timestamp;
    MemoryStats memory;
    CPUStats cpu;
    std::vector<AgentSession> sessions;
    std::vector<OrphanProcess> orphans;
    Headroom headroom;
    ConsumerReport consumers;
    PolicyMode mode = PolicyMode::normal;
    ui::Level level = ui::Level::normal;
    bool pressureIsExternal = false;
  };

  ui::Dashboard makeDashboard(const Latest& latest, Date now);  // requires mutex_
  void emit(std::optional<Event> event);

  std::mutex tickMutex_;  // one tick at a time; taken before mutex_
  std::mutex mutex_;
  PausePolicy policy_;
  const AgentClassifier classifier_{};
  const ConsumerGrouper grouper_{kConsumerLimit};
  std::shared_ptr<ProcessController> processes_;
  Clock clock_;
  PolicySettings settings_;
  OrphanDetector orphanDetector_;
  CapacityEstimator estimator_;
  SessionRegistry registry_{kPendingLifetime};
  LevelTracker levelTracker_;
  std::map<std::string, ui::SessionOverride> overrides_;
  std::map<std::string, Date> userHoldSince_;
  bool paused_ = false;
  std::optional<Latest> latest_;
  std::shared_ptr<const EventHandler> eventHandler_;
  std::int64_t decidedRequestCount_ = 0;
};

/// A hold reason for display: trimmed, trailing full stops removed, "Waiting for room" when empty.
std::string plainHoldReason(const std::optional<std::string>& reason);

}  // namespace lumereth
