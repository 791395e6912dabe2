// Connects the session ids that gates send with the agent sessions found in the process table
// (by the agent's process ancestry or its working directory), keeps each session's gate activity,
// and keeps unmatched gate ids pending for a while in case their session appears later.
// A plain value: its owner serialises access.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/common/Date.hpp"
#include "core/models/Agents.hpp"
#include "core/models/Gate.hpp"
#include "core/policy/SessionsByPID.hpp"

namespace lumereth {

class SessionRegistry {
 public:
  struct SessionInfo {
    AgentKind kind = AgentKind::other;
    std::optional<std::string> workingDirectory;  ///< normalised
    bool operator==(const SessionInfo&) const = default;
  };

  struct Pending {
    AgentKind agent = AgentKind::other;
    std::optional<std::int32_t> agentPID;
    std::optional<std::string> workingDirectory;  ///< as the gate sent it
    Date lastSeen;
    bool operator==(const Pending&) const = default;
  };

  struct Activity {
    Date firstSeen;
    Date lastRequest;
    std::optional<Date> lastAllowed;
    GateDecision lastDecision = GateDecision::allow;
    std::optional<Date> holdStarted;
    std::optional<Date> lastHold;
    std::optional<std::string> holdReason;
    bool operator==(const Activity&) const = default;
  };

  struct Resolution {
    std::string policyID;                  ///< the id the policy is to use
    std::optional<std::string> sessionID;  ///< the classified session, when one was found
    bool isNewUnmatched = false;           ///< unmatched and not pending before
    bool operator==(const Resolution&) const = default;
  };

  /// A process's parent, or none when unknown.
  using ParentLookup = std::function<std::optional<std::int32_t>(std::int32_t)>;

  explicit SessionRegistry(double pendingLifetime) : pendingLifetime_(pendingLifetime) {}

  /// The agent pid and at most 31 of its ancestors are looked up.
  static constexpr int kMaxAncestryLookups = 32;
  /// Unmatched gate ids kept at most; a new one beyond it pushes out the one unseen the longest,
  /// so a client inventing session ids cannot grow the app.
  static constexpr std::size_t kMaxPending = 1024;

  Resolution resolve(const GateRequest& request, Date now, const ParentLookup& parentPID = {});
  /// Whether resolving `request` would walk up the process tree: it names no session, is bound to
  /// none and does not come from one of a session's own processes.
  bool needsAncestry(const GateRequest& request) const;
  /// Stores the decision; true when a classified session's gate state changed.
  bool record(const GateResponse& response, GateEvent event, const Resolution& resolution, Date now);
  /// What the registry keeps of the sessions. It grows with the process table, so its owner builds
  /// it before taking its lock.
  struct Census {
    std::map<std::string, SessionInfo> sessions;
    SessionsByPID sessionByPID;
  };
  static Census census(const std::vector<AgentSession>& sessions);

  /// Takes the sessions now present; returns the gate ids that stopped being pending (bound, expired
  /// or pushed out by newer ones since the last call). The census given is swapped for the one it
  /// replaces, for the owner to free after its lock.
  std::vector<std::string> reconcile(Census& census, Date now);
  std::vector<std::string> reconcile(const std::vector<AgentSession>& sessions, Date now) {
    Census c = census(sessions);
    return reconcile(c, now);
  }

  std::optional<Activity> activity(const std::string& id) const;
  /// held only while the gate keeps asking: a hold older than `holdFreshness` seconds reads as running.
  GateState gateState(const std::string& id, Date now, double holdFreshness) const;
  void clearHold(const std::string& id);
  void clearAllHolds();
  /// The id itself when it is a classified session, else its binding.
  std::optional<std::string> session(const std::string& gateSessionId) const;
  bool hasPending() const { return !pending_.empty(); }

  /// Absent or empty stays absent; trailing "/" go while more than one character remains.
  static std::optional<std::string> normalisedDirectory(const std::optional<std::string>& directory);

 private:
  std::optional<std::string> match(const GateRequest& request, const ParentLookup& parentPID) const;
  std::optional<std::string> matchDirectory(AgentKind agent, const std::optional<std::string>& directory) const;
  void bind(const std::string& gateId, const std::string& sessionId);
  void evictLongestUnseen();
  static void dropHold(Activity& activity);

  /// Unmatched gate ids, also in the order they were last seen: a flood of new ids pushes out the
  /// one unseen longest, and a tick expires the oldest, without a pass over every waiting id.
  class PendingIds {
   public:
    using Order = std::set<std::pair<double, std::string>>;
    bool contains(const std::string& id) const { return byID_.contains(id); }
    std::size_t size() const { return byID_.size(); }
    bool empty() const { return byID_.empty(); }
    const std::map<std::string, Pending>& all() const { return byID_; }
    /// By last seen, the longest unseen first; a time that is no number comes first.
    const Order& byLastSeen() const { return byLastSeen_; }
    void put(const std::string& id, Pending pending);
    void erase(const std::string& id);

   private:
    static double keyOf(const Pending& pending);
    std::map<std::string, Pending> byID_;
    Order byLastSeen_;
  };

  double pendingLifetime_;
  Census census_;
  std::map<std::string, std::string> bindings_;
  PendingIds pending_;
  std::map<std::string, Activity> activities_;
  std::vector<std::string> evicted_;  ///< pushed out of pending_ since the last reconcile
};

}  // namespace lumereth
