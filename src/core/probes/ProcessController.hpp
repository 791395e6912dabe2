// Facts about single processes and the two signals the orphan stopper may send.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/common/Date.hpp"
#include "core/probes/ProcessHandle.hpp"
#include "core/probes/ProcessSignalError.hpp"

namespace lumereth {

/// Every operation is synchronous, safe to call from any thread, and may block briefly.
class ProcessController {
 public:
  virtual ~ProcessController() = default;
  /// The PID of the process running the core library.
  virtual std::int32_t ownPID() const = 0;
  /// The real user id of the process running the core library: only that user's processes can be
  /// its leftovers.
  virtual std::uint32_t ownUserID() const = 0;
  /// True when the process runs as a service of its own that the user's service manager started
  /// and keeps, so that it is no leftover even when it looks like one. False when unknown, and on
  /// platforms without such services.
  virtual bool isServiceUnit(std::int32_t) const { return false; }
  /// The parent of a live process; absent when it does not exist or cannot be inspected. Cheap:
  /// called several times for every gate request.
  virtual std::optional<std::int32_t> parentPID(std::int32_t pid) const = 0;
  /// True while a process with that PID exists (a zombie counts as gone).
  virtual bool isRunning(std::int32_t pid) const = 0;
  /// Asks the process to quit (SIGTERM). Throws ProcessSignalError when it cannot be delivered.
  virtual void terminate(std::int32_t pid) = 0;
  /// Ends the process at once (SIGKILL). Throws ProcessSignalError when it cannot be delivered.
  virtual void forceKill(std::int32_t pid) = 0;

  /// The process that holds `pid` now and started at `startTime` (as the sampler reports it;
  /// absent: whichever process holds the PID). When the PID has no process, or its process started
  /// at another time, the handle reports not running and signals nothing. The default follows the
  /// PID through the operations above: a signal then goes to whichever process holds the PID when
  /// it is sent, all a platform without process handles can do.
  virtual std::unique_ptr<ProcessHandle> pin(std::int32_t pid, std::optional<Date> startTime);
};

}  // namespace lumereth
