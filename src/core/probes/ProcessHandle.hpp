// One particular process, held by identity rather than by its PID. A PID is reused once its
// process has been reaped; a handle keeps naming the process it was made for, so a signal sent
// through it reaches that process or nothing.
#pragma once

namespace lumereth {

/// Made by ProcessController::pin; must not outlive its controller. Same error rules as the
/// controller's operations.
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  /// False once the pinned process has exited (a zombie counts as gone), or when it had already
  /// gone when it was pinned.
  virtual bool isRunning() const = 0;
  /// SIGTERM to the pinned process. Throws ProcessSignalError.
  virtual void terminate() = 0;
  /// SIGKILL to the pinned process. Throws ProcessSignalError.
  virtual void forceKill() = 0;
};

}  // namespace lumereth
