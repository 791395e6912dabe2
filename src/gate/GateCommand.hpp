// The gate's options and its hold loop: ask the app, and while it answers hold, wait the interval
// it names and ask again, until allowed or the maximum hold has passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "GateCommandError.hpp"
#include "HookPayload.hpp"
#include "core/common/Durations.hpp"
#include "core/common/LumerethPaths.hpp"
#include "core/models/Gate.hpp"

namespace lumereth {

/// What the hold loop needs from the outside world; tests substitute a fake clock.
struct GateRuntime {
  std::function<Deadline()> now;  ///< the monotonic clock
  std::function<void(std::chrono::nanoseconds)> sleep;
  std::function<std::int32_t()> parentPID;             ///< read anew for every request
  /// Sends one request; empty means a GateClient on the resolved socket path.
  std::function<GateResponse(const GateRequest&)> ask;

  /// The real clock, thread sleep, getppid and socket client.
  static GateRuntime system();
};

struct GateCommand {
  static constexpr double connectTimeout = 0.2;
  static constexpr double requestTimeout = 0.5;
  static constexpr double defaultMaximumHold = 1200;
  static constexpr std::int64_t shortestWaitMs = 50;
  static constexpr std::int64_t longestWaitMs = 60'000;

  AgentKind agent = AgentKind::claudeCode;
  std::string event = "auto";
  Environment environment;

  /// Options come in name/value pairs (--agent, --event, --tag). Throws invalidInput for an empty
  /// list, an odd count, an unknown option, a --tag other than "vantiro", or an agent other than
  /// claude-code or codex.
  GateCommand(const std::vector<std::string>& arguments, Environment environment);

  /// VANTIRO_MAX_HOLD_SEC as a whole decimal number; anything unusable or negative gives 1200 s.
  double configuredMaximumHold() const;

  /// Decodes the payload and asks until allowed or held for the maximum hold. Throws
  /// JSONDecodeError, GateCommandError or whatever the client throws.
  void run(std::string_view input, const GateRuntime& runtime, PayloadEnd end = PayloadEnd::complete) const;
};

/// The hold limit, saturating at the largest duration.
std::chrono::nanoseconds holdLimit(double maximumHoldSeconds);

/// How long to wait after a hold answer: retryAfterMs clamped to 50 ms … 60 s, never past the
/// hold limit.
std::chrono::nanoseconds holdWait(std::int64_t retryAfterMs, std::chrono::nanoseconds elapsed, std::chrono::nanoseconds limit);

}  // namespace lumereth
