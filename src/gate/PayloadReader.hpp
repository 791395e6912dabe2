// Reads the hook payload from standard input without trusting the agent to end it: a pause in the
// input, a size cap and an overall limit each end the wait, so the gate's cost is bounded whatever
// the agent writes or leaves open.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "HookPayload.hpp"

namespace lumereth {

struct PayloadLimits {
  /// No byte for this long and the payload is taken as it stands.
  std::chrono::milliseconds idle{500};
  /// Bytes kept; the rest is read and dropped, so the agent's write never fails on a closed pipe.
  /// The four fields come before the large ones (tool input) in every agent's payload.
  std::size_t keptBytes = 1024 * 1024;
  /// However the bytes trickle in, reading ends after this long.
  std::chrono::milliseconds total{10'000};
};

struct Payload {
  std::string bytes;
  PayloadEnd end = PayloadEnd::complete;
};

/// Reads `fd` (left as it is: blocking or not, pipe or file) until its end or a limit. Throws
/// GateCommandError::invalidInput when reading fails.
Payload readPayload(int fd, const PayloadLimits& limits = {});

}  // namespace lumereth
