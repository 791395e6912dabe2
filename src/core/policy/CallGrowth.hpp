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

  /// A call let go, with its session's resident memory as last sampled. A call of the same
  /// session still in flight ends first.
  void begin(const std::string& session, const WorkloadSignature& signature, std::uint64_t residentBytes, Date at);
  /// The session asked again or stopped: its call is over, and what it grew by is learned when a
  /// sample saw it running.
  void end(const std::string& session, Date at);
  /// A sample: each call's session's resident memory now, or nothing when the session is gone,
  /// which ends its call.
  void observe(const std::function<std::optional<std::uint64_t>(const std::string&)>& residentOf, Date at);

  /// What a call of this kind of work is expected to grow by; zero while nothing is learned.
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
    std::uint64_t startBytes = 0;
    std::uint64_t latestBytes = 0;
    std::uint64_t peakBytes = 0;
    bool sampled = false;  ///< a sample saw it running
  };
  struct Learned {
    double bytes = 0;
    Date at;
  };
  void learn(const WorkloadSignature& signature, std::uint64_t grewBy, Date at);

  std::unordered_map<std::string, Call> calls_;
  std::map<WorkloadSignature, Learned> learned_;
};

}  // namespace lumereth
