#include "core/policy/CallGrowth.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/common/Saturating.hpp"

namespace lumereth {

namespace {

double decayedGrowth(double bytes, Date learnedAt, Date at) {
  const double age = nonNegative(secondsBetween(learnedAt, at));
  return bytes * std::exp2(-age / CallGrowth::kHalfLifeSeconds);
}

}  // namespace

void CallGrowth::begin(const std::string& session, const WorkloadSignature& signature, std::uint64_t residentBytes,
                       Date at) {
  end(session, at);
  calls_.insert_or_assign(session, Call{signature, residentBytes, residentBytes, residentBytes, false});
}

void CallGrowth::end(const std::string& session, Date at) {
  const auto it = calls_.find(session);
  if (it == calls_.end()) return;
  // A call that ended between two samples was never seen: its growth is unknown, not zero.
  if (it->second.sampled)
    learn(it->second.signature, saturatingSub(it->second.peakBytes, it->second.startBytes), at);
  calls_.erase(it);
}

void CallGrowth::observe(const std::function<std::optional<std::uint64_t>(const std::string&)>& residentOf, Date at) {
  std::vector<std::string> gone;
  for (auto& [session, call] : calls_) {
    const std::optional<std::uint64_t> now = residentOf(session);
    if (!now) {
      gone.push_back(session);
      continue;
    }
    call.latestBytes = *now;
    call.peakBytes = std::max(call.peakBytes, *now);
    call.sampled = true;
  }
  for (const std::string& session : gone) end(session, at);
}

void CallGrowth::learn(const WorkloadSignature& signature, std::uint64_t grewBy, Date at) {
  // The largest recent growth, fading: a kind of work that mixes quick reads with builds must be
  // judged by its builds, since a hold costs seconds and an overrun costs a killed process.
  auto it = learned_.find(signature);
  if (it == learned_.end()) {
    if (learned_.size() >= kMaxSignatures) {
      const auto oldest = std::min_element(learned_.begin(), learned_.end(),
                                           [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
      learned_.erase(oldest);
    }
    learned_.emplace(signature, Learned{static_cast<double>(grewBy), at});
    return;
  }
  it->second.bytes = std::max(static_cast<double>(grewBy), decayedGrowth(it->second.bytes, it->second.at, at));
  it->second.at = at;
}

std::uint64_t CallGrowth::expected(const WorkloadSignature& signature, Date at) const {
  const auto it = learned_.find(signature);
  if (it == learned_.end()) return 0;
  return bytesFromDouble(std::floor(decayedGrowth(it->second.bytes, it->second.at, at)));
}

CallGrowth::InFlight CallGrowth::inFlight(Date at, const std::function<bool(const std::string&)>& counts) const {
  InFlight out;
  for (const auto& [session, call] : calls_) {
    if (!counts(session)) continue;
    const std::uint64_t expect = expected(call.signature, at);
    const std::uint64_t peak = saturatingSub(call.peakBytes, call.startBytes);
    // Once it has come close to what its kind grows by, it has taken what it takes: a call that
    // grew and fell back is finishing, not about to grow again.
    const std::uint64_t remaining = peak >= expect - expect / 4 ? 0 : expect - peak;
    const std::uint64_t holds = saturatingSub(call.latestBytes, call.startBytes);
    out.stillToGrow = saturatingAdd(out.stillToGrow, remaining);
    if (remaining > 0 || holds > std::max(expect / 4, kNoiseBytes)) out.anyBusy = true;
  }
  return out;
}

}  // namespace lumereth
