#include "core/policy/SessionsByPID.hpp"

#include <algorithm>

namespace lumereth {

SessionsByPID::SessionsByPID(const std::vector<AgentSession>& sessions) {
  // Each session claims its processes and, above those, its root; of the claims on one pid the
  // highest wins: a root over a listing, a later session over an earlier one.
  struct Claim {
    std::int32_t pid;
    std::size_t rank;
    std::uint32_t session;
  };
  std::size_t total = 0;
  for (const auto& s : sessions) total += s.processes.size() + 1;
  std::vector<Claim> claims;
  claims.reserve(total);
  ids_.reserve(sessions.size());
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    ids_.push_back(sessions[i].id);
    for (const auto& p : sessions[i].processes) claims.push_back({p.pid, i, index});
    claims.push_back({sessions[i].rootPID, sessions.size() + i, index});
  }
  std::sort(claims.begin(), claims.end(),
            [](const Claim& a, const Claim& b) { return a.pid != b.pid ? a.pid < b.pid : a.rank < b.rank; });
  owners_.reserve(claims.size());
  for (std::size_t i = 0; i < claims.size(); ++i)
    if (i + 1 == claims.size() || claims[i + 1].pid != claims[i].pid) owners_.emplace_back(claims[i].pid, claims[i].session);
}

const std::string* SessionsByPID::find(std::int32_t pid) const {
  auto it = std::lower_bound(owners_.begin(), owners_.end(), pid,
                             [](const auto& owner, std::int32_t wanted) { return owner.first < wanted; });
  return it != owners_.end() && it->first == pid ? &ids_[it->second] : nullptr;
}

}  // namespace lumereth
