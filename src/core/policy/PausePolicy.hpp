// Decides whether AI agents may keep working. Every tick it takes the newest snapshot and agent
// sessions, moves between normal and constrained mode and lets held sessions go one at a time;
// between ticks it answers gate requests from that state, and it carries the manual overrides.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/common/FaultTally.hpp"
#include "core/models/Agents.hpp"
#include "core/models/Gate.hpp"
#include "core/policy/CallGrowth.hpp"
#include "core/policy/FootprintLearner.hpp"
#include "core/policy/PausePolicyState.hpp"
#include "core/policy/PolicyClock.hpp"
#include "core/policy/PolicySettings.hpp"
#include "core/policy/PolicyTracks.hpp"
#include "core/policy/SessionsByPID.hpp"

namespace lumereth {

/// A single-threaded owner: every public operation locks the one mutex and does nothing under it
/// but arithmetic on its own state and one clock read, so a decision never waits for sampling or
/// I/O; what an update derives from the process table it derives before taking the lock.
/// Decisions never throw.
class PausePolicy final : public GateDecider {
 public:
  using HoldRecord = PolicyTrack::Hold;

  struct SwapSample {
    Date date;
    std::uint64_t bytes = 0;
    bool operator==(const SwapSample&) const = default;
  };

  /// The user's choice for one id: let it run, or hold it; and since when.
  struct ManualOverride {
    bool hold = false;
    Date since;
    bool operator==(const ManualOverride&) const = default;
  };

  /// No learner: an empty one. No clock: the wall clock. The learner works with the policy's settings.
  explicit PausePolicy(PolicySettings settings, std::optional<FootprintLearner> learner = std::nullopt,
                       std::shared_ptr<const PolicyClock> clock = nullptr);

  void update(const SystemSnapshot& snapshot, const std::vector<AgentSession>& sessions);
  GateResponse decide(const GateRequest& request) override;
  /// A decision on a request someone else has placed (its agent pid removed, so that the policy
  /// does not place it again by its older picture of the sessions), with the agent's pid kept
  /// only to find the session a call it lets go belongs to once a sample meets it.
  GateResponse decidePlaced(const GateRequest& request, std::optional<std::int32_t> callAgentPID);

  void forceAllow(const std::string& sessionId);
  void forceHold(const std::string& sessionId);
  void clearOverride(const std::string& sessionId);
  void forgetSession(const std::string& sessionId);
  /// Every id the user let run or held.
  std::map<std::string, ManualOverride> overrides() const;
  /// Drops the user's choices for every id not in `ids`, such as sessions that have ended.
  void keepOverridesOf(const std::set<std::string>& ids);
  /// Switching off returns to normal mode at once.
  void setEnabled(bool enabled);
  void updateSettings(const PolicySettings& settings);

  PolicySettings settings() const;
  PausePolicyState stateSnapshot() const;
  /// What a tick needs of the state: ranking the holds, as the full snapshot does, takes a pass
  /// over every remembered id, which a gate waiting for the lock should not pay for.
  struct TickView {
    PolicyMode mode = PolicyMode::normal;
    bool pressureIsExternal = false;
    std::set<std::string> heldWhileExternal;  ///< held ids, gathered only under outside pressure
  };
  TickView tickView() const;
  FootprintLearner learnerSnapshot() const;
  /// Whether a call in flight is still expected to grow or holds memory it took.
  bool watchesCalls() const;
  void replaceLearner(FootprintLearner learner);
  /// Decisions that failed (and answered allow) since the last call.
  std::optional<FaultTally::Report> takeDecisionFaults() { return decisionFaults_.take(); }

  /// Ids remembered at most; a request from a new id beyond it makes room by forgetting the
  /// record of an id that is no session, not chosen by the user and asked the longest time ago.
  static constexpr std::size_t kMaxTracks = 2048;

 private:
  /// What the policy keeps of a classified session between ticks.
  struct SessionEntry {
    WorkloadSignature signature;
    Date rootStart;  ///< the root process's start, distant past when unknown
    std::optional<Date> lastActivity;
    std::uint64_t residentBytes = 0;
    std::string policyId;  ///< the smallest gate id bound to it, else its own id
    /// The memory limit it lives under when that is not the app's own; empty: the app's memory.
    std::string memoryGroup;
  };

  /// The mode machine of one memory domain: the memory the app sees, or a memory limit that some
  /// sessions live under and the app does not. Each is constrained, recovers and lets its held
  /// sessions go on its own figures, so a full container holds only the agents inside it.
  struct Domain {
    PolicyMode mode = PolicyMode::normal;
    std::optional<std::string> reason;
    std::optional<Date> recoveryStartedAt;
  };

  using Track = PolicyTrack;

  /// The sessions as decisions look them up, by id and by process id.
  struct SessionTables {
    std::unordered_map<std::string, SessionEntry> byID;
    SessionsByPID byPID;  ///< roots and their processes
  };

  // Mode machine and ticks (PausePolicy.cpp).
  Date readClock();
  void expireInactiveActivity(Date now);
  /// Grows with the process table, so a tick builds it before taking the lock.
  static SessionTables sessionTablesOf(const SystemSnapshot& snapshot, const std::vector<AgentSession>& sessions);
  /// Takes `tables` and leaves the previous ones in it, for the caller to free after the lock.
  void replaceSessions(SessionTables& tables);
  void refreshPolicyIds();
  bool swapGrowsQuickly(const SystemSnapshot& snapshot, Date now) const;
  /// One tick of a domain's mode machine; true when its memory has looked recovered long enough.
  bool stepMode(Domain& domain, const MemoryStats& memory, bool swapQuick, Date now) const;
  std::string constraintReason(const MemoryStats& memory, bool swapQuick) const;
  /// Back to normal mode in one domain, or in all of them when `group` is null.
  void returnToNormal(const std::string* group = nullptr);
  /// The memory group of an id's domain: empty for the app's own.
  const std::string& domainOf(const std::string& id) const;
  const Domain& domainFor(const std::string& id) const;
  bool anyConstrained() const;

  // Holds, releases and decisions (PausePolicyDecisions.cpp).
  GateResponse decideLocked(const GateRequest& request);
  GateResponse decideFor(const GateRequest& request, Track& track, Date now);
  void makeRoomForTrack();
  GateResponse answerAllow(const GateRequest& request, Track& track, Date now, std::optional<std::string> reason);
  GateResponse answerHold(const GateRequest& request, Track& track, Date now, std::string reason);
  std::int64_t retryDelay(const GateRequest& request) const;
  bool hasExceededMaximumHold(const GateRequest& request, const Track& track, Date now) const;
  void bindSessionAlias(const GateRequest& request);
  std::optional<std::string> mostRecentlyActiveSession(double cutoff, const std::string& included) const;
  void expireAutomaticHolds(Date now);
  void dropExemptHolds(Date now);
  void releaseOneSessionIfPossible(const std::string& group, const MemoryStats& memory, const CPUStats& cpu, Date now,
                                   bool swapQuick);
  std::unordered_map<std::string, std::int64_t> holdPriorityBySession() const;
  bool isExempt(const std::string& id, Date now) const;
  bool hasAutomaticHold(const std::string& group) const;

  const SessionEntry* sessionFor(const std::string& id) const;
  const Track* trackFor(const std::string& id) const;
  WorkloadSignature signatureFor(const std::string& id) const;
  std::uint64_t memoryNeed(const std::string& id, Date now) const;
  /// Whether letting this id's next call go now would overrun its memory domain: what its kind of
  /// call has grown by, plus what the other calls in flight there still have to grow into, is
  /// more than the room above the reserve. Never true while no other call is busy with memory, so
  /// that one agent can always go on.
  bool callWouldOverrun(const std::string& id, Date now) const;
  /// The room above the reserve in a memory domain, as the last tick saw it.
  std::uint64_t spareMemory(const std::string& group) const;
  /// The safety reserve of a memory, in bytes, and what is available above it.
  double reserveOf(const MemoryStats& memory) const;
  std::uint64_t roomAboveReserve(const MemoryStats& memory) const;
  /// The key of the session an id belongs to, directly or by the gate alias bound to it; null for none.
  const std::string* sessionKeyOf(const std::string& id) const;
  /// Seconds since 1970 before which a request no longer counts as recent.
  double activeCutoff(Date now) const;

  mutable std::mutex mutex_;
  PolicySettings settings_;
  std::shared_ptr<const PolicyClock> clock_;
  FootprintLearner learner_;
  std::optional<Date> latestSnapshotTime_;  ///< all that later decisions need of the last snapshot
  SessionTables sessions_;
  std::unordered_map<std::string, std::string> sessionAliases_;  ///< gate session id → session id
  PolicyTracks tracks_;
  std::optional<SwapSample> previousSwapSample_;
  Domain main_;
  std::map<std::string, Domain> limited_;  ///< by memory group
  std::map<std::string, MemoryStats> domainMemory_;  ///< by memory group; the app's own under ""
  CallGrowth calls_;
  std::optional<std::int32_t> callAgentPID_;  ///< of the decision under way
  bool pressureIsExternal_ = false;
  bool isEnabled_ = true;
  Date lastUpdated_ = distantPast();
  FaultTally decisionFaults_;
};

}  // namespace lumereth
