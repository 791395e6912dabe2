// Which agent session a process belongs to. The session registry and the pause policy both place
// gate requests by process id with this one rule, so they never disagree about a process that two
// sessions list: a session's root process is always its own, any other process goes to the last
// session listing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/models/Agents.hpp"

namespace lumereth {

/// `Map` is a map from a 32-bit process id to a session id.
template <class Map>
Map sessionsByPID(const std::vector<AgentSession>& sessions) {
  Map out;
  for (const auto& s : sessions)
    for (const auto& p : s.processes) out[p.pid] = s.id;
  for (const auto& s : sessions) out[s.rootPID] = s.id;
  return out;
}

}  // namespace lumereth
