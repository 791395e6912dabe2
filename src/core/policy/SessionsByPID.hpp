// Which agent session a process belongs to. The session registry and the pause policy both place
// gate requests by process id with this one rule, so they never disagree about a process that two
// sessions list: a session's root process is always its own, any other process goes to the last
// session listing it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/models/Agents.hpp"

namespace lumereth {

/// Built on every tick from every process of every session, so it is two sorted arrays rather
/// than a node per process.
class SessionsByPID {
 public:
  SessionsByPID() = default;
  explicit SessionsByPID(const std::vector<AgentSession>& sessions);

  /// The id of the session `pid` belongs to; none when no session lists it.
  const std::string* find(std::int32_t pid) const;
  bool contains(std::int32_t pid) const { return find(pid) != nullptr; }
  std::size_t size() const { return owners_.size(); }
  /// The same owners for the same processes, from sessions given in the same order.
  bool operator==(const SessionsByPID&) const = default;

 private:
  std::vector<std::pair<std::int32_t, std::uint32_t>> owners_;  ///< by pid: index into ids_
  std::vector<std::string> ids_;                                ///< per session, in the order given
};

}  // namespace lumereth
