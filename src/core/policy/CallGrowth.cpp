#include "core/policy/CallGrowth.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/common/Saturating.hpp"

namespace lumereth {

namespace {

double decayedCallGrowth(double bytes, Date learnedAt, Date at) {
  const double age = nonNegative(secondsBetween(learnedAt, at));
  return bytes * std::exp2(-age / CallGrowth::kHalfLifeSeconds);
}

WorkloadSignature kindOnlyOfCall(const WorkloadSignature& signature) { return WorkloadSignature(signature.agentKind, WorkloadSet{}); }

}  // namespace

void CallGrowth::begin(const std::string& key, const WorkloadSignature& signature,
                       std::optional<std::uint64_t> residentBytes, std::optional<std::int32_t> agentPID, Date at) {
  end(key, at);
  const std::uint64_t start = residentBytes.value_or(0);
  calls_.insert_or_assign(key, Call{signature, agentPID, at, residentBytes, start, start, false});
}

void CallGrowth::end(const std::string& key, Date at) {
  const auto it = calls_.find(key);
  if (it == calls_.end()) return;
  learnFrom(it->second, at);
  calls_.erase(it);
}

void CallGrowth::observe(const ResidentOf& residentOf, Date at, const ResidentBefore& before) {
  std::vector<std::string> gone;
  for (auto& [key, call] : calls_) {
    const std::optional<std::uint64_t> now = residentOf(key, call.agentPID);
    if (!now) {
      if (call.startBytes || secondsBetween(call.began, at) >= kUnfoundSeconds) gone.push_back(key);
      continue;
    }
    if (!call.startBytes) {
      // First met after it began, maybe well into its growth: what the session held before is what
      // its older processes hold, and what the call started is the growth seen so far.
      const std::optional<std::uint64_t> older = before ? before(key, call.agentPID, call.began) : std::nullopt;
      call.startBytes = older ? std::min(*older, *now) : *now;
      call.latestBytes = call.peakBytes = *now;
      call.sampled = older.has_value();
      learnFrom(call, at);
      continue;
    }
    call.latestBytes = *now;
    call.peakBytes = std::max(call.peakBytes, *now);
    call.sampled = true;
    // What a call has grown by so far is already known to be possible: an agent that asks while
    // it still runs, or before a sample has seen its session end, is judged by it.
    learnFrom(call, at);
  }
  for (const std::string& key : gone) end(key, at);
}

void CallGrowth::learnFrom(const Call& call, Date at) {
  // A call that ended between two samples was never seen: its growth is unknown, not zero.
  if (!call.sampled || !call.startBytes) return;
  const std::uint64_t grewBy = saturatingSub(call.peakBytes, *call.startBytes);
  learn(call.signature, grewBy, at);
  // An agent that has just started has no tags yet when it asks: its kind answers for it.
  if (!call.signature.workloadTags.empty()) learn(kindOnlyOfCall(call.signature), grewBy, at);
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
  it->second.bytes = std::max(static_cast<double>(grewBy), decayedCallGrowth(it->second.bytes, it->second.at, at));
  it->second.at = at;
}

std::uint64_t CallGrowth::expected(const WorkloadSignature& signature, Date at) const {
  auto it = learned_.find(signature);
  if (it == learned_.end()) it = learned_.find(kindOnlyOfCall(signature));
  if (it == learned_.end()) return 0;
  return bytesFromDouble(std::floor(decayedCallGrowth(it->second.bytes, it->second.at, at)));
}

CallGrowth::InFlight CallGrowth::inFlight(Date at, const std::function<bool(const std::string&)>& counts) const {
  InFlight out;
  for (const auto& [session, call] : calls_) {
    if (!counts(session)) continue;
    const std::uint64_t expect = expected(call.signature, at);
    if (!call.startBytes) {
      out.stillToGrow = saturatingAdd(out.stillToGrow, expect);
      out.anyBusy = out.anyBusy || expect > 0;
      continue;
    }
    const std::uint64_t peak = saturatingSub(call.peakBytes, *call.startBytes);
    // Once it has come close to what its kind grows by, it has taken what it takes: a call that
    // grew and fell back is finishing, not about to grow again.
    const std::uint64_t remaining = peak >= expect - expect / 4 ? 0 : expect - peak;
    const std::uint64_t holds = saturatingSub(call.latestBytes, *call.startBytes);
    out.stillToGrow = saturatingAdd(out.stillToGrow, remaining);
    if (remaining > 0 || holds > std::max(expect / 4, kNoiseBytes)) out.anyBusy = true;
  }
  return out;
}

}  // namespace lumereth
