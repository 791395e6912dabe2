// The pause policy's per-id records, kept together with the orders its decisions and ticks walk:
// who asked longest ago, who was active last, who has been held longest, and the few ids that are
// released, timed out or chosen by the user. Under a flood of gate ids the policy remembers
// thousands of them, and a gate's answer or a tick must touch only the ids that changed, never
// every one.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/common/Date.hpp"
#include "core/models/Agents.hpp"

namespace lumereth {

/// Seconds since 1970 with NaN ordered before everything, so that sorting stays well defined
/// whatever a sampler or an engine hands in.
double policyOrderKey(Date date);

/// Everything the policy keeps per id (session id or gate id).
struct PolicyTrack {
  struct Hold {
    Date heldSince;
    std::string reason;
    bool isSubagentStart = false;
    bool operator==(const Hold&) const = default;
  };

  std::optional<Date> lastActivity;   ///< last allowed to go on
  std::optional<Date> lastRequestAt;  ///< last asked the gate
  std::optional<Hold> hold;
  std::optional<AgentKind> kind;  ///< last named by a gate request
  bool released = false;          ///< let go during this constrained episode
  bool timedOut = false;          ///< its hold reached the maximum
  bool forcedAllowed = false;
  bool forcedHeld = false;
  Date forcedSince;  ///< when the user chose, while either of the two above is set

  /// Whether the id competes for "most recently active" and hold priority.
  bool isCandidate() const { return lastActivity || lastRequestAt || hold || forcedAllowed || forcedHeld; }
  bool isEmpty() const { return !isCandidate() && !kind && !released && !timedOut; }
};

/// The records and their orders. Every change to a record goes through `edit`, which moves the id
/// in the orders it changed; a record left empty is forgotten. Not thread-safe: the policy's lock
/// serialises it.
class PolicyTracks {
 public:
  /// (seconds since 1970, id).
  using Entry = std::pair<double, std::string>;
  /// An entry looked up without copying its id.
  using Probe = std::pair<double, std::string_view>;

  struct Earliest {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.first != b.first ? a.first < b.first : std::string_view(a.second) < std::string_view(b.second);
    }
    // Only the time, to find where a span of times begins.
    bool operator()(const Entry& a, double b) const { return a.first < b; }
    bool operator()(double a, const Entry& b) const { return a < b.first; }
  };
  struct Latest {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.first != b.first ? a.first > b.first : std::string_view(a.second) < std::string_view(b.second);
    }
  };

  const PolicyTrack* find(const std::string& id) const {
    auto it = tracks_.find(id);
    return it == tracks_.end() ? nullptr : &it->second;
  }
  bool contains(const std::string& id) const { return tracks_.contains(id); }
  std::size_t size() const { return tracks_.size(); }
  const std::unordered_map<std::string, PolicyTrack>& all() const { return tracks_; }

  /// Runs `change` on the record of `id`, made empty when there is none, and returns what it
  /// returns. While `change` runs, the orders still place `id` where it stood before.
  template <class Change>
  decltype(auto) edit(const std::string& id, Change&& change) {
    auto [it, made] = tracks_.try_emplace(id);
    const std::optional<Keys> before = made ? std::nullopt : std::optional(keysOf(it->second));
    try {
      if constexpr (std::is_void_v<decltype(change(it->second))>) {
        change(it->second);
        settle(it, before);
      } else {
        decltype(auto) result = change(it->second);
        settle(it, before);
        return result;
      }
    } catch (...) {
      settle(it, before);
      throw;
    }
  }
  void erase(const std::string& id);

  /// Every id by when it last asked, oldest first; ids that no longer ask come first, at −∞.
  const std::set<Entry, Earliest>& byRequest() const { return byRequest_; }
  /// Ids that ask and are not held by the user, by last activity, newest first, then by id.
  const std::set<Entry, Latest>& byActivity() const { return byActivity_; }
  /// Held ids, the user's holds too, by when the hold began, oldest first, then by id.
  const std::set<Entry, Earliest>& byHold() const { return byHold_; }
  const std::set<std::string>& released() const { return released_; }
  const std::set<std::string>& timedOut() const { return timedOut_; }
  /// Ids the user let run or held.
  const std::set<std::string>& overridden() const { return overridden_; }
  /// Holds the user did not choose.
  std::size_t automaticHolds() const { return automaticHolds_; }

 private:
  using Map = std::unordered_map<std::string, PolicyTrack>;

  /// Where a record stands in each order.
  struct Keys {
    double request = 0;
    std::optional<double> activity;
    std::optional<double> held;
    bool released = false, timedOut = false, overridden = false, automaticHold = false;
  };
  static Keys keysOf(const PolicyTrack& track);
  /// Moves the id to its new places (`before` is none for a record just made) and forgets an empty
  /// record. Moving an entry reuses its node, so only an entry an order did not hold before can
  /// fail to be added (out of memory); the orders then miss that id until its next change, and
  /// never hold a stale place.
  void settle(Map::iterator it, const std::optional<Keys>& before);

  Map tracks_;
  std::set<Entry, Earliest> byRequest_;
  std::set<Entry, Latest> byActivity_;
  std::set<Entry, Earliest> byHold_;
  std::set<std::string> released_, timedOut_, overridden_;
  std::size_t automaticHolds_ = 0;
};

}  // namespace lumereth
