// What one tool call of an agent makes its session grow by. A hook speaks only when a call starts,
// so the memory a call will take is unknown when it is let go: a link or a test run may add
// gigabytes over the next seconds while the machine still looks roomy. This learns, per kind of
// work, how far a session grew between a call being let go and its next request, and keeps the
// calls in flight, so that a decision can count what they still have to grow into.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/common/Date.hpp"
#include "core/policy/FootprintLearner.hpp"

namespace lumereth {

class CallGrowth {
 public:
  /// Learned growth halves over this many seconds, so that one large build long ago does not
  /// make every later call wait.
  static constexpr double kHalfLifeSeconds = 3600;
  /// Kinds of work remembered at most; the one learned longest ago makes room.
  static constexpr std::size_t kMaxSignatures = 256;

  /// A call let go under `key` (the gate's id), with its session's resident memory as last
  /// sampled, or none when the sampler has not met the session yet: an agent that has just
  /// started asks before the next sample finds it. A call under the same key still in flight
  /// ends first.
  void begin(const std::string& key, const WorkloadSignature& signature, std::optional<std::uint64_t> residentBytes,
             std::optional<std::int32_t> agentPID, Date at);
  /// The session asked again or stopped: its call is over, and what it grew by is learned when
  /// samples saw it running.
  void end(const std::string& key, Date at);
  /// The resident memory of a call's session now, found by the call's key or its agent's pid;
  /// nothing when no sampled session has it.
  using ResidentOf = std::function<std::optional<std::uint64_t>(const std::string& key, std::optional<std::int32_t> agentPID)>;
  /// What the session's processes that were already running when a call began hold now: where a
  /// call met late began, since what it started is younger than it.
  using ResidentBefore =
      std::function<std::optional<std::uint64_t>(const std::string& key, std::optional<std::int32_t> agentPID, Date began)>;
  /// A sample. A call whose session is gone ends; one whose session was never found is dropped
  /// after a minute, unlearned. A call met for the first time starts from `before` when given,
  /// else from its session's memory now.
  void observe(const ResidentOf& residentOf, Date at, const ResidentBefore& before = {});

  /// What a call of this kind of work is expected to grow by: what this signature's calls grew
  /// by, else what any call of its agent kind did; zero while nothing is learned.
  std::uint64_t expected(const WorkloadSignature& signature, Date at) const;
  /// The calls in flight of the sessions `counts` accepts: what they are still expected to grow
  /// by, and whether any of them still has growing to do or holds memory it took. A call whose
  /// session is back near where it began is done with memory even before its session asks again.
  struct InFlight {
    std::uint64_t stillToGrow = 0;
    bool anyBusy = false;
  };
  InFlight inFlight(Date at, const std::function<bool(const std::string&)>& counts) const;
  /// Growth below this is noise, not memory a call took.
  static constexpr std::uint64_t kNoiseBytes = 64ull << 20;

 private:
  struct Call {
    WorkloadSignature signature;
    std::optional<std::int32_t> agentPID;
    Date began;
    std::optional<std::uint64_t> startBytes;  ///< none until its session is first sampled
    std::uint64_t latestBytes = 0;
    std::uint64_t peakBytes = 0;
    bool sampled = false;  ///< a sample after its start saw it running
  };
  struct Learned {
    double bytes = 0;
    Date at;
  };
  static constexpr double kUnfoundSeconds = 60;
  void learnFrom(const Call& call, Date at);
  void learn(const WorkloadSignature& signature, std::uint64_t grewBy, Date at);

  std::unordered_map<std::string, Call> calls_;
  std::map<WorkloadSignature, Learned> learned_;
};

}  // namespace lumereth
